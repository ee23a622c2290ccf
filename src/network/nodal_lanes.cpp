// NodalLdlt's factorisation and solve over LANES matrices at once (nodal_ldlt.hpp).
// The lanes are a GCC vector type: two SSE2 registers on x86-64 (AVX clones of the
// same loops, one register per lane set, measured slower on the 50 x 50 grid: 250
// scenarios a second against 270). A fused multiply-add would round differently
// from NodalLdlt: the engine is built with -ffp-contract=off.
#include <cstddef>

#include "internal.hpp"

namespace tirova {
namespace {

constexpr int LANES = NodalLdltLanes::LANES;
// Pack is read and written in place through pointers into the blocks (or a caller's
// array of doubles): no function takes or returns one.
typedef double Pack
    __attribute__((vector_size(LANES * sizeof(double)), aligned(sizeof(double)), may_alias));
typedef long long Mask __attribute__((vector_size(LANES * sizeof(double))));
static_assert(sizeof(Pack) == LANES * sizeof(double));

#define LOAD(p) (*reinterpret_cast<const Pack*>(p))
#define STORE(p, v) (*reinterpret_cast<Pack*>(p) = (v))

struct Factor {
    int n;
    const int* outer;
    const int* inner;
    const double* const* values;
    const int* row_start;
    const NodalLdlt::RowEntry* entries;
    const int* li;
    double* lx;
    double* d;
    double* inv_d;
    double* y;
    bool* ok;
};

// NodalLdlt::factorize with a Pack of lanes for every double. A lane's zero pivot
// clears its flag and the elimination goes on for the others (that lane's factor is
// then not used).
void factorize_lanes(const Factor& f) {
    const Pack zero = {};
    const Pack one = zero + 1.0;
    for (int l = 0; l < LANES; ++l) f.ok[l] = true;
    for (int k = 0; k < f.n; ++k) {
        double* yk = f.y + static_cast<std::ptrdiff_t>(k) * LANES;
        STORE(yk, zero);
        for (int p = f.outer[k]; p < f.outer[k + 1]; ++p) {
            const int i = f.inner[p];
            if (i > k) continue;
            Pack a;
            for (int l = 0; l < LANES; ++l) a[l] = f.values[l][p];
            double* yi = f.y + static_cast<std::ptrdiff_t>(i) * LANES;
            STORE(yi, LOAD(yi) + a);
        }
        Pack dk = LOAD(yk);
        STORE(yk, zero);
        for (int e = f.row_start[k]; e < f.row_start[k + 1]; ++e) {
            const NodalLdlt::RowEntry& entry = f.entries[e];
            double* ycol = f.y + static_cast<std::ptrdiff_t>(entry.col) * LANES;
            const Pack yi = LOAD(ycol);
            STORE(ycol, zero);
            const Pack l_ki = yi / LOAD(f.d + static_cast<std::ptrdiff_t>(entry.col) * LANES);
            for (int p = entry.begin; p < entry.end; ++p) {
                double* target = f.y + static_cast<std::ptrdiff_t>(f.li[p]) * LANES;
                STORE(target,
                      LOAD(target) - LOAD(f.lx + static_cast<std::ptrdiff_t>(p) * LANES) * yi);
            }
            dk -= l_ki * yi;
            STORE(f.lx + static_cast<std::ptrdiff_t>(entry.end) * LANES, l_ki);
        }
        STORE(f.d + static_cast<std::ptrdiff_t>(k) * LANES, dk);
        for (int l = 0; l < LANES; ++l) {
            if (dk[l] == 0.0) f.ok[l] = false;
        }
        STORE(f.inv_d + static_cast<std::ptrdiff_t>(k) * LANES, one / dk);
    }
}

// NodalLdlt::solve for every lane; where a lane's entry is zero it skips the column,
// as NodalLdlt does (subtracting 0 * L could turn a -0.0 below into +0.0).
void solve_lanes(int n, const int* lp, const int* li, const double* lx, const double* inv_d,
                 double* x) {
    const Pack zero = {};
    for (int i = 0; i < n; ++i) {  // L z = b; a lane whose x[i] is zero skips row i
        const Pack xi = LOAD(x + static_cast<std::ptrdiff_t>(i) * LANES);
        const Mask live = xi != zero;
        bool any = false;
        for (int l = 0; l < LANES; ++l) any = any || live[l] != 0;
        if (!any) continue;
        for (int p = lp[i]; p < lp[i + 1]; ++p) {
            double* target = x + static_cast<std::ptrdiff_t>(li[p]) * LANES;
            const Pack old = LOAD(target);
            const Pack updated = old - xi * LOAD(lx + static_cast<std::ptrdiff_t>(p) * LANES);
            STORE(target, live ? updated : old);
        }
    }
    for (int i = n - 1; i >= 0; --i) {  // D y = z and L^T x = y
        double* xrow = x + static_cast<std::ptrdiff_t>(i) * LANES;
        Pack xi = LOAD(inv_d + static_cast<std::ptrdiff_t>(i) * LANES) * LOAD(xrow);
        for (int p = lp[i]; p < lp[i + 1]; ++p) {
            xi -= LOAD(lx + static_cast<std::ptrdiff_t>(p) * LANES) *
                  LOAD(x + static_cast<std::ptrdiff_t>(li[p]) * LANES);
        }
        STORE(xrow, xi);
    }
}

// The first value of a run of blocks (null when there is none: a factor without
// entries below its diagonal).
template <typename Blocks>
auto first(Blocks& blocks) {
    return blocks.empty() ? nullptr : blocks.front().v;
}

}  // namespace

void NodalLdltLanes::analyse(const NodalLdlt& scalar) {
    n_ = scalar.n_;
    lp_ = scalar.lp_;
    li_ = scalar.li_;
    row_start_ = scalar.row_start_;
    row_entries_ = scalar.row_entries_;
    const auto n = static_cast<std::size_t>(n_);
    lx_.assign(li_.size(), Block{});
    d_.assign(n, Block{});
    inv_d_.assign(n, Block{});
    work_.assign(n, Block{});
}

void NodalLdltLanes::factorize(const Matrix& pattern, const double* const* values, bool* ok) {
    const Factor f{n_,
                   pattern.outerIndexPtr(),
                   pattern.innerIndexPtr(),
                   values,
                   row_start_.data(),
                   row_entries_.data(),
                   li_.data(),
                   first(lx_),
                   first(d_),
                   first(inv_d_),
                   first(work_),
                   ok};
    factorize_lanes(f);
}

void NodalLdltLanes::solve(double* x) const {
    solve_lanes(n_, lp_.data(), li_.data(), first(lx_), first(inv_d_), x);
}

}  // namespace tirova
