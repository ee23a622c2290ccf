"""``python -m tirova``: the same command line as the ``tirova`` console script."""

import sys

from tirova.cli import main

if __name__ == "__main__":
    sys.exit(main())
