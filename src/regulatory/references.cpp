/*
 * Maps each regulation concept to a citation string for Peru and for Chile, so that reports can
 * name the rule behind each computed quantity. CITATIONS holds one row per concept, indexed by the
 * concept's numeric value, and each row holds one string per standard. regulation_reference turns
 * the standard and the concept into integers, rejects values outside the table, and returns the
 * string from the matching column. Several Chile entries record that no DS 132 rule was found and
 * that an engineering criterion applies instead.
 */
#include <array>
#include <cstdint>

#include "tirova/regulatory.hpp"

namespace tirova {
namespace {
// The two columns of one row; the strings are literals with static storage, so returning them as
// std::string copies from storage that lasts for the whole program.
struct CitationPair {
    const char* peru;   // DS 024-2016-EM (mod. DS 023-2017-EM)
    const char* chile;  // DS 132
};

// One row per RegulationConcept, in enumeration order.
constexpr std::array<CitationPair, 16> CITATIONS{{
        {"DS 024-2016-EM, Art. 236",
         "DS 132, Art. 138"},  // PersonnelFlow
        {"Art. 247 escala altitud",
         ""},  // AltitudeScale
        {"DS 024-2016-EM, Art. 246",
         "DS 132, Art. 132"},  // DieselFlow
        {"DS 024-2016-EM, Art. 243-244",
         "DS 132, Arts. 156, 571 y 585 (reingreso tras tronadura); el DS 132 no fija tiempo de dilucion ni volumen de gases por kg de explosivo - criterio de ingenieria"},  // BlastingFlow
        {"max normativo, Art. 243",
         "max configurado, criterio de ingenieria: el DS 132 no fija tiempo de dilucion"},  // DilutionTimeLimit
        {"DS 024-2016-EM, Art. 111 (LEO polvo respirable 3 mg/m3, jornada 8 h; paralizacion si se supera)",
         "DS 132: sin limite de polvo respirable verificado para Chile en esta libreria; la concentracion objetivo es criterio de ingenieria del usuario"},  // DustFlow
        {"LEO del Art. 111 (DS 024-2016-EM)",
         "referencia ingenieril (el DS 132 no fija un limite de polvo respirable verificado en esta libreria)"},  // DustLimit
        {"el Anexo 15 / DS 015-2005-SA",
         "la normativa de higiene ocupacional chilena aplicable (no identificada en esta libreria)"},  // SilicaLimit
        {"DS 024-2016-EM: balance termico sensible (criterio ingenieril; carga = equipos + oxidacion, autocompresion reduce el DT disponible)",
         "DS 132: balance termico sensible (criterio ingenieril; carga = equipos + oxidacion, autocompresion reduce el DT disponible); el DS 132 no fija un criterio de ventilacion termica identificado en esta libreria"},  // ThermalBalance
        {"DS 024-2016-EM, Art. 252.d (velocidad minima 30 m/min con temperatura seca 24-29 C) combinado con balance termico sensible (criterio ingenieril)",
         "DS 132: piso de velocidad de 30 m/min con temperatura seca 24-29 C aplicado como criterio de ingenieria (el DS 132 no fija un criterio de ventilacion termica identificado en esta libreria), combinado con balance termico sensible"},  // ThermalVelocityFloor
        {"DS 024-2016-EM, Art. 252.d (velocidad minima 30 m/min con temperatura seca 24-29 C) — balance termico sensible INFACTIBLE por autocompresion, se requiere refrigeracion mecanica adicional para alcanzar el objetivo termico",
         "DS 132: piso de velocidad de 30 m/min con temperatura seca 24-29 C aplicado como criterio de ingenieria (el DS 132 no fija un criterio de ventilacion termica identificado en esta libreria) - balance termico sensible INFACTIBLE por autocompresion, se requiere refrigeracion mecanica adicional para alcanzar el objetivo termico"},  // ThermalInfeasible
        {"DS 024-2016-EM: objetivo de diseño no alcanzable por ventilacion (autocompresion agota el ΔT disponible)",
         "DS 132: objetivo de diseño no alcanzable por ventilacion (autocompresion agota el ΔT disponible)"},  // ThermalUnreachable
        {"Art. 104 + Anexo 13",
         "referencia chilena no identificada en esta libreria"},  // HeatStress
        {"DS 024-2016-EM, Art. 248",
         "limites configurados en CoverageParams; el DS 132 no fija limites de velocidad del aire identificados en esta libreria"},  // VelocityLimits
        {"DS 024-2016-EM (mod. DS 023-2017-EM), Art. 252 lit. g - cobertura de la demanda de aire por labor",
         "DS 132: cobertura de la demanda de aire por labor - criterio de ingenieria; el DS 132 no fija un regimen de evaluacion de cobertura identificado en esta libreria"},  // ZoneCoverage
        {"DS 024-2016-EM (mod. DS 023-2017-EM), Art. 252: evaluacion integral semestral; lit. f (cobertura de mina) y lit. g (cobertura por labor)",
         "DS 132: balance de cobertura de la mina - criterio de ingenieria; el DS 132 no fija una evaluacion integral de cobertura identificada en esta libreria"},  // MineCoverage
}};
}  // namespace

std::string regulation_reference(RegulatoryStandard standard, RegulationConcept concept_id) {
    const auto s = static_cast<std::uint32_t>(standard);
    // Standard values 0 and 1 are the only ones that have columns; anything larger throws.
    if (s > 1U) throw_internal_argument("regulation_reference", "norma sin referencias definidas");
    const auto c = static_cast<std::uint32_t>(concept_id);
    // The table lookup depends on the enumeration order matching the row order; a concept added to
    // the enum without a new row here reaches this throw.
    if (c >= CITATIONS.size()) {
        throw_internal_argument("regulation_reference", "concepto no soportado");
    }
    const CitationPair& pair = CITATIONS[c];
    // Value 0 selects the Peru string and value 1 the Chile string.
    return s == 0U ? pair.peru : pair.chile;
}

}  // namespace tirova
