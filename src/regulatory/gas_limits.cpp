/*
 * Keeps one table of gas exposure limits per regulatory standard, with each row giving the gas,
 * its unit, an optional 8-hour average, short-term limit, ceiling and minimum, plus a citation.
 * The tables are built on first request and stay alive as function-local statics, so gas_limits
 * and lmp_for return references that remain valid for the rest of the program. lmp_for scans the
 * chosen table for one gas and throws when that standard has no row for it. Units differ between
 * rows and between standards: Peru gives methane in ppm, while Chile gives it in percent by
 * volume.
 */
#include <vector>

#include "tirova/regulatory.hpp"

namespace tirova {
namespace {
// Shorthand for an absent limit, which keeps the table rows aligned column by column.
constexpr std::optional<double> NONE = std::nullopt;

// Argument order follows the GasLimit field order: twa, then stel, then ceiling, then the lower
// bound used for oxygen.
GasLimit entry(GasType gas, ConcentrationUnit unit, std::optional<double> twa,
               std::optional<double> stel, std::optional<double> ceiling,
               std::optional<double> floor_min, const char* ref) {
    return GasLimit{gas, unit, twa, stel, ceiling, floor_min, ref};
}

// DS 024-2016-EM, Anexo 15 (limits reached through Art. 246).
std::vector<GasLimit> build_peru_table() {
    using G = GasType;
    using U = ConcentrationUnit;
    // Methane has a ceiling only (5000 ppm, which is 0.5%), and oxygen carries a band from 19.5%
    // to 22.5%; every other gas has an 8-hour value.
    return {
        entry(G::CO, U::PPM, 25.0, NONE, NONE, NONE,
              "DS 024-2016-EM, Anexo 15, fila 33 (via Art. 246)"),
        entry(G::CO2, U::PPM, 5000.0, 30000.0, NONE, NONE,
              "DS 024-2016-EM, Anexo 15, fila 20 (via Art. 246)"),
        entry(G::NO2, U::PPM, 3.0, 5.0, NONE, NONE,
              "DS 024-2016-EM, Anexo 15, fila 21 (via Art. 246)"),
        entry(G::SO2, U::PPM, 2.0, 5.0, NONE, NONE,
              "DS 024-2016-EM, Anexo 15, fila 7 'Anhidrido Sulfuroso' (via Art. 246)"),
        entry(G::H2S, U::PPM, 10.0, 15.0, NONE, NONE,
              "DS 024-2016-EM, Anexo 15, fila 5 (via Art. 246)"),
        entry(G::CH4, U::PPM, NONE, NONE, 5000.0, NONE,
              "DS 024-2016-EM, Anexo 15, fila 32, columna Techo C (= 0.5%; coherente con "
              "Art. 259: zona 'gaseada' si CH4 > 0.5%)"),
        entry(G::NO, U::PPM, 25.0, NONE, NONE, NONE,
              "DS 024-2016-EM, Anexo 15, fila 34 (via Art. 246)"),
        entry(G::O2, U::PercentVolume, NONE, NONE, 22.5, 19.5,
              "DS 024-2016-EM, Art. 246.b (min 19.5%); Anexo 15, fila 36 (max 22.5%)"),
    };
}

// DS 594, Art. 66 (LPP/LPT) with the operational thresholds of DS 132.
std::vector<GasLimit> build_chile_table() {
    using G = GasType;
    using U = ConcentrationUnit;
    // Chile has no NO row, so lmp_for(DS132_Chile, GasType::NO) throws. Oxygen has only its 19.5%
    // floor, and methane is given as a 0.75% ceiling.
    return {
        entry(G::CO, U::PPM, 44.0, NONE, NONE, NONE,
              "DS 594, Art. 66 (LPP 44 ppm / 48 mg/m3). Umbral operacional diesel: DS 132, "
              "Art. 135 detiene equipos a 40 ppm"),
        entry(G::CO2, U::PPM, 4375.0, 30000.0, NONE, NONE,
              "DS 594, Art. 66 'Anhidrido Carbonico' (LPP/LPT)"),
        entry(G::NO2, U::PPM, 2.6, 5.0, NONE, NONE,
              "DS 594, Art. 66 (LPP/LPT). Umbral operacional diesel: DS 132, Art. 135 detiene "
              "equipos a NOx 20 ppm"),
        entry(G::SO2, U::PPM, 1.7, 5.0, NONE, NONE,
              "DS 594, Art. 66 'Anhidrido Sulfuroso' (LPP/LPT)"),
        entry(G::H2S, U::PPM, 8.8, 15.0, NONE, NONE,
              "DS 594, Art. 66 'Hidrogeno Sulfurado' (LPP/LPT)"),
        entry(G::CH4, U::PercentVolume, NONE, NONE, 0.75, NONE,
              "DS 132, Art. 274: 0.75% en galerias de retorno general (valor conservador "
              "adoptado); 2% en frentes de arranque"),
        entry(G::O2, U::PercentVolume, NONE, NONE, NONE, 19.5,
              "DS 132, Art. 144 (19.5%, redaccion 'en cuanto a peso' documentada como ambigua; "
              "interpretacion conservadora). DS 594, Art. 58: prohibido < 18% sin EPP"),
    };
}
}  // namespace

const std::vector<GasLimit>& gas_limits(RegulatoryStandard standard) {
    // Function-local statics: built once, on first use, thread-safely.
    switch (standard) {
        case RegulatoryStandard::DS024_Peru: {
            static const std::vector<GasLimit> table = build_peru_table();
            return table;
        }
        case RegulatoryStandard::DS132_Chile: {
            static const std::vector<GasLimit> table = build_chile_table();
            return table;
        }
    }
    throw_internal_argument("gas_limits", "no LMP table implemented for this standard");
}

const GasLimit& lmp_for(RegulatoryStandard standard, GasType gas) {
    // A linear scan over at most eight rows that returns the first row matching the gas.
    for (const GasLimit& limit : gas_limits(standard)) {
        if (limit.gas == gas) return limit;
    }
    throw_internal_argument("lmp_for", "gas not regulated under the selected standard");
}

}  // namespace tirova
