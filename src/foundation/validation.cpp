#include <cmath>
#include <limits>
#include <string>

#include "tirova/foundation.hpp"

namespace tirova {

void require_finite(double value, const std::string& name) {
    // |value| <= DBL_MAX: NaN compares false, so it fails along with both infinities.
    if (!(std::fabs(value) <= std::numeric_limits<double>::max())) {
        throw_domain_error("El parametro '" + name +
                           "' debe ser un numero finito (recibido NaN o infinito).");
    }
}

void require_positive(double value, const std::string& name) {
    require_finite(value, name);
    if (value <= 0.0) {
        throw_domain_error("El parametro '" + name +
                           "' debe ser estrictamente positivo (> 0). Valor recibido: " +
                           fmt_f6(value) +
                           ". Verifique los datos de entrada del calculo de ventilacion.");
    }
}

void require_non_negative(double value, const std::string& name) {
    require_finite(value, name);
    if (value < 0.0) {
        throw_domain_error("El parametro '" + name +
                           "' no puede ser negativo. Valor recibido: " + fmt_f6(value));
    }
}

void require_in_range(double value, double lo, double hi, const std::string& name) {
    require_finite(value, name);
    require_finite(lo, name);
    require_finite(hi, name);
    if (value < lo || value > hi) {
        throw_domain_error("El parametro '" + name + "' debe estar en el rango [" +
                           fmt_f6(lo) + ", " + fmt_f6(hi) + "]. Valor recibido: " +
                           fmt_f6(value));
    }
}

void require_positive_int(int value, const std::string& name) {
    if (value <= 0) {
        throw_domain_error("El parametro '" + name +
                           "' debe ser un entero positivo (> 0). Valor recibido: " +
                           std::to_string(value));
    }
}

}  // namespace tirova
