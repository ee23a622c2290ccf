"""
Tirova Core: High-performance mine ventilation calculations.
Normativa: DS 024-2016-EM / DS 023-2017-EM (Peru).
"""

from collections.abc import Sequence
import enum
from typing import overload

from _tirova_core import constants as constants


class ZoneType(enum.Enum):
    """Tipo de zona de calculo segun contexto operativo."""

    DevelopmentFace = 0
    """Frente de desarrollo (avance, galeria, crucero)"""

    Stope = 1
    """Tajeo (explotacion)"""

    Ramp = 2
    """Rampa de acceso"""

    GeneralMine = 3
    """Mina total (sumatoria global)"""

class RegulatoryStandard(enum.Enum):
    """Estandar normativo aplicable al calculo."""

    DS024_Peru = 0
    """DS 024-2016-EM / DS 023-2017-EM (Peru)"""

    DS132_Chile = 1
    """DS 132 Reglamento de Seguridad Minera (Chile)"""

class GasType(enum.Enum):
    """Gases regulados en interior mina."""

    CO = 0
    """Monoxido de carbono"""

    CO2 = 1
    """Dioxido de carbono"""

    NO2 = 2
    """Dioxido de nitrogeno"""

    SO2 = 3
    """Dioxido de azufre"""

    H2S = 4
    """Acido sulfhidrico"""

    CH4 = 5
    """Metano"""

    NO = 6
    """Monoxido de nitrogeno"""

    O2 = 7
    """Oxigeno (limites minimo/maximo)"""

class ConcentrationUnit(enum.Enum):
    """Unidad en que la norma expresa un limite de concentracion."""

    PPM = 0
    """Partes por millon (volumen)"""

    PercentVolume = 1
    """Porcentaje en volumen (O2, CH4)"""

class ActivityLevel(enum.Enum):
    """
    Nivel de actividad fisica del personal.
    Afecta consumo de oxigeno y tasa metabolica (ISO 8996).
    """

    Rest = 0
    """Descanso, supervision estatica: ~0.3 L O2/min"""

    Light = 1
    """Trabajo ligero (operador): ~0.5 L O2/min"""

    Moderate = 2
    """Trabajo moderado (perforista): ~1.0 L O2/min"""

    Heavy = 3
    """Trabajo pesado (paleo manual): ~1.5 L O2/min"""

    VeryHeavy = 4
    """Trabajo muy pesado (rescate): ~2.0 L O2/min"""

class ExplosiveType(enum.Enum):
    """Tipo de explosivo para calculo de gases."""

    ANFO = 0
    """Nitrato de amonio + fuel oil (estandar)"""

    Emulsion = 1
    """Emulsion encartuchada"""

    Dynamite = 2
    """Dinamita (mayor CO)"""

    WaterGel = 3
    """Hidrogel"""

    ElectronicDet = 4
    """Solo detonadores electronicos (minimo gas)"""

    Custom = 5
    """Valores personalizados"""

class DuctType(enum.Enum):
    """Tipo de ducto/manga de ventilacion."""

    FlexibleFabric = 0
    """Manga flexible de tela (mayor fuga)"""

    FlexiblePVC = 1
    """Manga flexible PVC reforzado"""

    RigidFiberglass = 2
    """Ducto rigido fibra de vidrio"""

    RigidSteel = 3
    """Ducto rigido acero (menor fuga)"""

    SpiralSteel = 4
    """Ducto espiral metalico"""

class InstallationQuality(enum.Enum):
    """Calidad de instalacion del sistema de ductos."""

    Poor = 0
    """Instalacion deficiente: fugas ~25-35%"""

    Average = 1
    """Instalacion promedio: fugas ~15-25%"""

    Good = 2
    """Buena instalacion: fugas ~10-15%"""

    Excellent = 3
    """Excelente (juntas selladas): fugas ~5-10%"""

class EngineEmissionTier(enum.Enum):
    """Categoria de emisiones del motor diesel (EPA Tier / EU Stage)."""

    Tier0_Unregulated = 0
    """Sin regulacion (pre-1996)"""

    Tier1 = 1
    """Tier 1 (1996-2003)"""

    Tier2 = 2
    """Tier 2 (2001-2006)"""

    Tier3 = 3
    """Tier 3 (2006-2008)"""

    Tier4_Interim = 4
    """Tier 4 Interim (2008-2012)"""

    Tier4_Final = 5
    """Tier 4 Final (2012+, DPF obligatorio)"""

class AtmosphericParams:
    """
    Parametros atmosfericos de la mina.
    Critico para correcciones de densidad del aire y rendimiento de equipos.
    """

    def __init__(self) -> None: ...

    @property
    def altitude_masl(self) -> float:
        """Altitud sobre nivel del mar [msnm]"""

    @altitude_masl.setter
    def altitude_masl(self, arg: float, /) -> None: ...

    @property
    def barometric_pressure_kpa(self) -> float:
        """Presion barometrica [kPa], 0 = calcular"""

    @barometric_pressure_kpa.setter
    def barometric_pressure_kpa(self, arg: float, /) -> None: ...

    @property
    def dry_bulb_temp_c(self) -> float:
        """Temperatura bulbo seco [C]"""

    @dry_bulb_temp_c.setter
    def dry_bulb_temp_c(self, arg: float, /) -> None: ...

    @property
    def wet_bulb_temp_c(self) -> float:
        """Temperatura bulbo humedo [C]"""

    @wet_bulb_temp_c.setter
    def wet_bulb_temp_c(self, arg: float, /) -> None: ...

    @property
    def relative_humidity(self) -> float:
        """Humedad relativa [0.0 - 1.0]"""

    @relative_humidity.setter
    def relative_humidity(self, arg: float, /) -> None: ...

    def __repr__(self) -> str: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class PersonnelParams:
    """Parametros del personal en la zona."""

    def __init__(self) -> None: ...

    @property
    def num_workers(self) -> int:
        """Cantidad de trabajadores"""

    @num_workers.setter
    def num_workers(self, arg: int, /) -> None: ...

    @property
    def activity(self) -> ActivityLevel:
        """Nivel de actividad (ActivityLevel)"""

    @activity.setter
    def activity(self, arg: ActivityLevel, /) -> None: ...

    @property
    def exposure_hours(self) -> float:
        """Horas de exposicion por turno"""

    @exposure_hours.setter
    def exposure_hours(self, arg: float, /) -> None: ...

    def __repr__(self) -> str: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class DieselEquipment:
    """
    Informacion de un equipo diesel individual.
    DS 024-2016-EM, Art. 246.
    """

    def __init__(self) -> None: ...

    @property
    def name(self) -> str:
        """Identificador del equipo"""

    @name.setter
    def name(self, arg: str, /) -> None: ...

    @property
    def horsepower(self) -> float:
        """Potencia nominal del motor [HP]"""

    @horsepower.setter
    def horsepower(self, arg: float, /) -> None: ...

    @property
    def availability(self) -> float:
        """Factor de disponibilidad mecanica [0.0 - 1.0]"""

    @availability.setter
    def availability(self, arg: float, /) -> None: ...

    @property
    def utilization(self) -> float:
        """Factor de utilizacion [0.0 - 1.0]"""

    @utilization.setter
    def utilization(self, arg: float, /) -> None: ...

    @property
    def emission_tier(self) -> EngineEmissionTier:
        """Categoria de emisiones EPA"""

    @emission_tier.setter
    def emission_tier(self, arg: EngineEmissionTier, /) -> None: ...

    @property
    def fuel_consumption_lph(self) -> float:
        """Consumo combustible [L/h], 0 = estimar"""

    @fuel_consumption_lph.setter
    def fuel_consumption_lph(self, arg: float, /) -> None: ...

    @property
    def has_dpf(self) -> bool:
        """Tiene filtro de particulas (DPF)?"""

    @has_dpf.setter
    def has_dpf(self, arg: bool, /) -> None: ...

    @property
    def has_doc(self) -> bool:
        """Tiene catalizador oxidacion (DOC)?"""

    @has_doc.setter
    def has_doc(self, arg: bool, /) -> None: ...

    @property
    def co_emission_factor(self) -> float:
        """Factor CO [g/kWh], 0 = usar tier"""

    @co_emission_factor.setter
    def co_emission_factor(self, arg: float, /) -> None: ...

    @property
    def nox_emission_factor(self) -> float:
        """Factor NOx [g/kWh], 0 = usar tier"""

    @nox_emission_factor.setter
    def nox_emission_factor(self, arg: float, /) -> None: ...

    @property
    def pm_emission_factor(self) -> float:
        """Factor PM [g/kWh], 0 = usar tier"""

    @pm_emission_factor.setter
    def pm_emission_factor(self, arg: float, /) -> None: ...

    def __repr__(self) -> str: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class BlastingParams:
    """
    Parametros para calculo de caudal por explosivos.
    DS 024-2016-EM, Art. 243-244.
    """

    def __init__(self) -> None: ...

    @property
    def explosive_kg(self) -> float:
        """Cantidad de explosivo por voladura [kg]"""

    @explosive_kg.setter
    def explosive_kg(self, arg: float, /) -> None: ...

    @property
    def explosive_type(self) -> ExplosiveType:
        """Tipo de explosivo (ExplosiveType)"""

    @explosive_type.setter
    def explosive_type(self, arg: ExplosiveType, /) -> None: ...

    @property
    def gas_volume_per_kg(self) -> float:
        """Vol. gases [m3/kg], 0 = usar tipo"""

    @gas_volume_per_kg.setter
    def gas_volume_per_kg(self, arg: float, /) -> None: ...

    @property
    def dilution_time_min(self) -> float:
        """Tiempo maximo de dilucion [min]"""

    @dilution_time_min.setter
    def dilution_time_min(self, arg: float, /) -> None: ...

    @property
    def face_area_m2(self) -> float:
        """Seccion del frente [m2]"""

    @face_area_m2.setter
    def face_area_m2(self, arg: float, /) -> None: ...

    @property
    def face_length_m(self) -> float:
        """Longitud hasta el frente [m]"""

    @face_length_m.setter
    def face_length_m(self, arg: float, /) -> None: ...

    @property
    def co_per_kg_liters(self) -> float:
        """CO generado [L/kg], 0 = usar tipo"""

    @co_per_kg_liters.setter
    def co_per_kg_liters(self, arg: float, /) -> None: ...

    @property
    def nox_per_kg_liters(self) -> float:
        """NOx generado [L/kg], 0 = usar tipo"""

    @nox_per_kg_liters.setter
    def nox_per_kg_liters(self, arg: float, /) -> None: ...

    @property
    def target_co_ppm(self) -> float:
        """Limite CO objetivo [ppm] (DS024: 25 ppm)"""

    @target_co_ppm.setter
    def target_co_ppm(self, arg: float, /) -> None: ...

    @property
    def target_nox_ppm(self) -> float:
        """Limite NOx objetivo [ppm] (DS024: 5 ppm)"""

    @target_nox_ppm.setter
    def target_nox_ppm(self, arg: float, /) -> None: ...

    @property
    def min_velocity_mps(self) -> float:
        """Velocidad minima en el frente [m/s]"""

    @min_velocity_mps.setter
    def min_velocity_mps(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class DuctParams:
    """Parametros del sistema de ductos."""

    def __init__(self) -> None: ...

    @property
    def duct_type(self) -> DuctType:
        """Tipo de ducto (DuctType)"""

    @duct_type.setter
    def duct_type(self, arg: DuctType, /) -> None: ...

    @property
    def quality(self) -> InstallationQuality:
        """Calidad de instalacion (InstallationQuality)"""

    @quality.setter
    def quality(self, arg: InstallationQuality, /) -> None: ...

    @property
    def duct_diameter_m(self) -> float:
        """Diametro del ducto [m]"""

    @duct_diameter_m.setter
    def duct_diameter_m(self, arg: float, /) -> None: ...

    @property
    def duct_length_m(self) -> float:
        """Longitud total del ducto [m]"""

    @duct_length_m.setter
    def duct_length_m(self, arg: float, /) -> None: ...

    @property
    def num_joints(self) -> float:
        """Numero de juntas/conexiones"""

    @num_joints.setter
    def num_joints(self, arg: float, /) -> None: ...

    @property
    def leakage_per_joint(self) -> float:
        """Fuga por junta [fraccion]"""

    @leakage_per_joint.setter
    def leakage_per_joint(self, arg: float, /) -> None: ...

    @property
    def leakage_per_100m(self) -> float:
        """Fuga por 100m [fraccion], 0 = usar tipo"""

    @leakage_per_100m.setter
    def leakage_per_100m(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class DustParams:
    """
    Parametros para calculo de dilucion de polvo.
    DS 024-2016-EM, Art. 111 (LEO 3 mg/m3).
    """

    def __init__(self) -> None: ...

    @property
    def dust_generation_rate_mg_s(self) -> float:
        """Tasa generacion polvo [mg/s]"""

    @dust_generation_rate_mg_s.setter
    def dust_generation_rate_mg_s(self, arg: float, /) -> None: ...

    @property
    def silica_content_percent(self) -> float:
        """Contenido de silice [%]"""

    @silica_content_percent.setter
    def silica_content_percent(self, arg: float, /) -> None: ...

    @property
    def target_concentration_mg_m3(self) -> float:
        """Limite polvo respirable [mg/m3]"""

    @target_concentration_mg_m3.setter
    def target_concentration_mg_m3(self, arg: float, /) -> None: ...

    @property
    def face_area_m2(self) -> float:
        """Seccion para velocidad [m2]"""

    @face_area_m2.setter
    def face_area_m2(self, arg: float, /) -> None: ...

    @property
    def water_suppression(self) -> bool:
        """Usa supresion con agua?"""

    @water_suppression.setter
    def water_suppression(self, arg: bool, /) -> None: ...

    @property
    def suppression_efficiency(self) -> float:
        """Eficiencia supresion [0-1]"""

    @suppression_efficiency.setter
    def suppression_efficiency(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class ThermalParams:
    """
    Parametros para calculo de carga termica.
    DS 024-2016-EM: criterio ingenieril (herencia DS 055-2010-EM derogado); normativo real: Art. 252.d y Art. 104/Anexo 13.
    """

    def __init__(self) -> None: ...

    @property
    def virgin_rock_temp_c(self) -> float:
        """Temperatura roca virgen [C]"""

    @virgin_rock_temp_c.setter
    def virgin_rock_temp_c(self, arg: float, /) -> None: ...

    @property
    def geothermal_gradient_c_per_100m(self) -> float:
        """Gradiente geotermico [C/100m]"""

    @geothermal_gradient_c_per_100m.setter
    def geothermal_gradient_c_per_100m(self, arg: float, /) -> None: ...

    @property
    def depth_below_surface_m(self) -> float:
        """Profundidad [m]"""

    @depth_below_surface_m.setter
    def depth_below_surface_m(self, arg: float, /) -> None: ...

    @property
    def auto_compression_c_per_100m(self) -> float:
        """Autocompresion [C/100m]"""

    @auto_compression_c_per_100m.setter
    def auto_compression_c_per_100m(self, arg: float, /) -> None: ...

    @property
    def heat_from_equipment_kw(self) -> float:
        """Calor de equipos [kW]"""

    @heat_from_equipment_kw.setter
    def heat_from_equipment_kw(self, arg: float, /) -> None: ...

    @property
    def heat_from_oxidation_kw(self) -> float:
        """Calor de oxidacion mineral [kW]"""

    @heat_from_oxidation_kw.setter
    def heat_from_oxidation_kw(self, arg: float, /) -> None: ...

    @property
    def target_effective_temp_c(self) -> float:
        """Temperatura efectiva objetivo [C]"""

    @target_effective_temp_c.setter
    def target_effective_temp_c(self, arg: float, /) -> None: ...

    @property
    def face_area_m2(self) -> float:
        """Seccion de la labor [m2]"""

    @face_area_m2.setter
    def face_area_m2(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class AtmosphericCorrections:
    """Correcciones atmosfericas calculadas."""

    @property
    def altitude_masl(self) -> float:
        """Altitud usada [msnm]"""

    @property
    def pressure_kpa(self) -> float:
        """Presion atmosferica [kPa]"""

    @property
    def density_ratio(self) -> float:
        """Densidad relativa vs nivel del mar (rho/rho0)"""

    @property
    def oxygen_partial_pressure_kpa(self) -> float:
        """Presion parcial de O2 [kPa]"""

    @property
    def air_density_kg_m3(self) -> float:
        """Densidad del aire [kg/m3]"""

    @property
    def volume_correction_factor(self) -> float:
        """Factor de correccion volumetrico"""

    @property
    def notes(self) -> str:
        """Notas adicionales del calculo"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class PersonnelFlowResult:
    """Resultado detallado del calculo de caudal por personal."""

    @property
    def num_workers(self) -> int:
        """Cantidad de personas"""

    @property
    def activity_level(self) -> ActivityLevel:
        """Nivel de actividad"""

    @property
    def altitude_masl(self) -> float:
        """Altitud [msnm]"""

    @property
    def density_correction(self) -> float:
        """Factor de correccion por densidad"""

    @property
    def o2_consumption_lpm(self) -> float:
        """Consumo de O2 por persona [L/min]"""

    @property
    def flow_per_person_base(self) -> float:
        """Caudal base por persona [m3/min]"""

    @property
    def flow_per_person_corrected(self) -> float:
        """Caudal corregido por persona [m3/min]"""

    @property
    def q_personnel(self) -> float:
        """Caudal total por personal [m3/min]"""

    @property
    def min_velocity_check_mps(self) -> float:
        """Velocidad resultante [m/s]"""

    @property
    def regulation_ref(self) -> str:
        """Referencia normativa aplicada"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class DieselFlowResult:
    """Resultado detallado del calculo de caudal por equipo diesel."""

    @property
    def equipment_names(self) -> list[str]:
        """Nombres de los equipos considerados"""

    @property
    def hp_factor_base(self) -> float:
        """Factor base [m3/min/HP]"""

    @property
    def hp_factor_corrected(self) -> float:
        """Factor corregido por altitud [m3/min/HP]"""

    @property
    def altitude_derate_factor(self) -> float:
        """Factor de de-rate por altitud"""

    @property
    def total_rated_hp(self) -> float:
        """Sumatoria de HP nominal"""

    @property
    def total_effective_hp(self) -> float:
        """Sumatoria de HP x disponibilidad x utilizacion"""

    @property
    def total_derated_hp(self) -> float:
        """HP efectivo con de-rate por altitud"""

    @property
    def q_for_co_dilution(self) -> float:
        """Caudal para diluir CO [m3/min]"""

    @property
    def q_for_nox_dilution(self) -> float:
        """Caudal para diluir NOx [m3/min]"""

    @property
    def q_for_pm_dilution(self) -> float:
        """Caudal para diluir material particulado [m3/min]"""

    @property
    def q_diesel(self) -> float:
        """Caudal total requerido [m3/min]"""

    @property
    def co_emission_total_g_min(self) -> float:
        """Emision total de CO [g/min]"""

    @property
    def nox_emission_total_g_min(self) -> float:
        """Emision total de NOx [g/min]"""

    @property
    def regulation_ref(self) -> str:
        """Referencia normativa aplicada"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class BlastingFlowResult:
    """Resultado detallado del calculo de caudal por explosivos."""

    @property
    def explosive_type(self) -> ExplosiveType:
        """Tipo de explosivo utilizado"""

    @property
    def explosive_kg(self) -> float:
        """Cantidad de explosivo [kg]"""

    @property
    def co_generated_liters(self) -> float:
        """CO total generado [L]"""

    @property
    def nox_generated_liters(self) -> float:
        """NOx total generado [L]"""

    @property
    def total_gas_volume_m3(self) -> float:
        """Volumen total de gases [m3]"""

    @property
    def face_volume_m3(self) -> float:
        """Volumen de la labor [m3]"""

    @property
    def dilution_time_min(self) -> float:
        """Tiempo de dilucion [min]"""

    @property
    def q_for_co_dilution(self) -> float:
        """Caudal para diluir CO [m3/min]"""

    @property
    def q_for_nox_dilution(self) -> float:
        """Caudal para diluir NOx [m3/min]"""

    @property
    def q_for_volume_exchange(self) -> float:
        """Caudal para recambio volumetrico [m3/min]"""

    @property
    def q_for_min_velocity(self) -> float:
        """Caudal para velocidad minima [m3/min]"""

    @property
    def q_blasting(self) -> float:
        """Caudal gobernante [m3/min]"""

    @property
    def governing_criterion(self) -> str:
        """Criterio que gobierna el resultado"""

    @property
    def regulation_ref(self) -> str:
        """Referencia normativa aplicada"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class LeakageFlowResult:
    """Resultado detallado del calculo de fugas."""

    @property
    def duct_type(self) -> DuctType:
        """Tipo de ducto"""

    @property
    def quality(self) -> InstallationQuality:
        """Calidad de instalacion del ducto"""

    @property
    def duct_length_m(self) -> float:
        """Longitud del ducto [m]"""

    @property
    def duct_diameter_m(self) -> float:
        """Diametro del ducto [m]"""

    @property
    def num_joints(self) -> int:
        """Numero de juntas"""

    @property
    def base_leakage_factor(self) -> float:
        """Factor base por tipo y calidad"""

    @property
    def length_leakage_factor(self) -> float:
        """Factor adicional por longitud"""

    @property
    def joint_leakage_factor(self) -> float:
        """Factor adicional por juntas"""

    @property
    def total_leakage_factor(self) -> float:
        """Factor de fuga total"""

    @property
    def base_flow(self) -> float:
        """Caudal requerido en el frente [m3/min]"""

    @property
    def q_leakage(self) -> float:
        """Caudal perdido en fugas [m3/min]"""

    @property
    def q_at_fan(self) -> float:
        """Caudal requerido en el ventilador [m3/min]"""

    @property
    def notes(self) -> str:
        """Notas adicionales del calculo"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class DustFlowResult:
    """Resultado del calculo de dilucion de polvo."""

    @property
    def dust_generation_mg_s(self) -> float:
        """Generacion de polvo [mg/s]"""

    @property
    def target_concentration(self) -> float:
        """Concentracion objetivo [mg/m3]"""

    @property
    def suppression_efficiency(self) -> float:
        """Eficiencia de supresion aplicada"""

    @property
    def effective_generation(self) -> float:
        """Generacion efectiva post-supresion [mg/s]"""

    @property
    def q_dust(self) -> float:
        """Caudal requerido [m3/min]"""

    @property
    def resulting_velocity_mps(self) -> float:
        """Velocidad resultante [m/s]"""

    @property
    def regulation_ref(self) -> str:
        """Referencia normativa aplicada (DS 024-2016-EM, Art. 111)"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias de calculo (p.ej. remision al Anexo 15 por silice)"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class ThermalFlowResult:
    """Resultado del calculo de carga termica."""

    @property
    def heat_from_rock_kw(self) -> float:
        """Calor de la roca [kW] (v1: sin modelo roca-aire, siempre 0)"""

    @property
    def heat_from_equipment_kw(self) -> float:
        """Calor de equipos [kW]"""

    @property
    def heat_from_oxidation_kw(self) -> float:
        """Calor de oxidacion mineral [kW]"""

    @property
    def heat_from_autocompression_kw(self) -> float:
        """Calor por autocompresion [kW] (reduce el DT, no es carga)"""

    @property
    def heat_from_other_kw(self) -> float:
        """Otras fuentes de calor [kW]"""

    @property
    def total_heat_load_kw(self) -> float:
        """Carga termica total [kW]"""

    @property
    def inlet_temp_c(self) -> float:
        """Temperatura de entrada del aire [C]"""

    @property
    def target_temp_c(self) -> float:
        """Temperatura objetivo [C]"""

    @property
    def delta_t_available(self) -> float:
        """DT disponible [C]"""

    @property
    def q_thermal(self) -> float:
        """Caudal requerido [m3/min]"""

    @property
    def resulting_velocity_mps(self) -> float:
        """Velocidad resultante [m/s]"""

    @property
    def regulation_ref(self) -> str:
        """Referencia normativa aplicada (Art. 252.d y/o criterio ingenieril)"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias de calculo (p.ej. infactibilidad, remision WBGT Art. 104)"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class VentilationDemandResult:
    """
    Resultado consolidado de demanda de ventilacion.
    Estructura de auditoria con desglose completo.
    """

    @property
    def zone_type(self) -> ZoneType:
        """Tipo de zona de la mina"""

    @property
    def standard(self) -> RegulatoryStandard:
        """Norma regulatoria aplicada"""

    @property
    def atmospheric(self) -> AtmosphericCorrections | None:
        """Correcciones atmosfericas aplicadas (si corresponde)"""

    @property
    def personnel(self) -> PersonnelFlowResult | None:
        """Resultado del factor de personal (si corresponde)"""

    @property
    def diesel(self) -> DieselFlowResult | None:
        """Resultado del factor de equipo diesel (si corresponde)"""

    @property
    def blasting(self) -> BlastingFlowResult | None:
        """Resultado del factor de explosivos (si corresponde)"""

    @property
    def dust(self) -> DustFlowResult | None:
        """Resultado del factor de polvo (si corresponde)"""

    @property
    def thermal(self) -> ThermalFlowResult | None:
        """Resultado del factor termico (si corresponde)"""

    @property
    def leakage(self) -> LeakageFlowResult | None:
        """Resultado del factor de fugas (si corresponde)"""

    @property
    def q_personnel_m3min(self) -> float:
        """Caudal por personal [m3/min]"""

    @property
    def q_diesel_m3min(self) -> float:
        """Caudal por equipo diesel [m3/min]"""

    @property
    def q_blasting_m3min(self) -> float:
        """Caudal por explosivos [m3/min]"""

    @property
    def q_dust_m3min(self) -> float:
        """Caudal por polvo [m3/min]"""

    @property
    def q_thermal_m3min(self) -> float:
        """Caudal por carga termica [m3/min]"""

    @property
    def q_leakage_m3min(self) -> float:
        """Caudal por fugas [m3/min]"""

    @property
    def q_governing_m3min(self) -> float:
        """Caudal gobernante en el frente [m3/min]"""

    @property
    def q_at_fan_m3min(self) -> float:
        """Caudal requerido en el ventilador [m3/min]"""

    @property
    def q_total_m3min(self) -> float:
        """Caudal total, con fugas [m3/min]"""

    @property
    def q_total_m3s(self) -> float:
        """Caudal total [m3/s]"""

    @property
    def q_total_cfm(self) -> float:
        """Caudal total [CFM]"""

    @property
    def face_area_m2(self) -> float:
        """Seccion de la labor [m2]"""

    @property
    def velocity_at_face_mps(self) -> float:
        """Velocidad en el frente [m/s]"""

    @property
    def velocity_ok(self) -> bool:
        """Indica si cumple la velocidad minima"""

    @property
    def safety_factor_applied(self) -> float:
        """Factor de seguridad aplicado"""

    @property
    def governing_factor(self) -> str:
        """Nombre del factor que gobierna el resultado"""

    @property
    def notes(self) -> str:
        """Notas adicionales"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias generadas durante el calculo"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class DieselFleet:
    """Flota de equipos diesel para un sector de la mina."""

    def __init__(self) -> None: ...

    @overload
    def add_equipment(self, equipment: DieselEquipment) -> None:
        """Agrega un equipo diesel a la flota."""

    @overload
    def add_equipment(self, name: str, hp: float, availability: float, utilization: float) -> None:
        """Agrega un equipo con parametros directos."""

    def size(self) -> int:
        """Cantidad de equipos en la flota."""

    def empty(self) -> bool:
        """Verifica si la flota esta vacia."""

    def clear(self) -> None:
        """Limpia la flota."""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class GasLimit:
    """
    Limite de exposicion ocupacional de un gas bajo una norma.
    Estructura auditable: cada entrada cita su fuente normativa exacta
    en regulation_ref. Los campos de valor son opcionales porque cada
    norma define combinaciones distintas (TWA+STEL, solo techo, minimo
    para O2). Unidad canonica: ppm / % vol.
    """

    @property
    def gas(self) -> GasType:
        """Gas regulado (GasType)"""

    @property
    def unit(self) -> ConcentrationUnit:
        """Unidad del limite (ConcentrationUnit: PPM o porcentaje en volumen)"""

    @property
    def twa_8h(self) -> float | None:
        """Promedio ponderado 8 h (TWA / LPP)"""

    @property
    def stel(self) -> float | None:
        """Corta duracion (STEL / LPT)"""

    @property
    def ceiling(self) -> float | None:
        """Techo absoluto (C) - o maximo para O2"""

    @property
    def floor_min(self) -> float | None:
        """Minimo permitido (solo O2)"""

    @property
    def regulation_ref(self) -> str:
        """Cita normativa exacta"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

def gas_limits(standard: RegulatoryStandard) -> list[GasLimit]:
    """
    Tabla LMP completa de la norma indicada.
    Lanza ValueError si la norma no tiene tabla implementada.
    """

def lmp_for(standard: RegulatoryStandard, gas: GasType) -> GasLimit:
    """
    LMP de un gas bajo una norma.
    Lanza ValueError si el gas no esta regulado en esa norma
    (nunca se retorna un valor por defecto silencioso).
    """

class RegulatoryConfig:
    """
    Configuracion normativa inmutable para calculo de ventilacion.
    DS 024-2016-EM / DS 023-2017-EM (Peru) o DS 132 (Chile).
    """

    def __init__(self, standard: RegulatoryStandard = RegulatoryStandard.DS024_Peru, min_flow_per_person_m3min: float = 3.0, altitude_threshold_1_masl: float = 1500.0, flow_per_person_above_t1: float = 4.0, altitude_threshold_2_masl: float = 3000.0, flow_per_person_above_t2: float = 5.0, altitude_threshold_3_masl: float = 4000.0, flow_per_person_above_t3: float = 6.0, diesel_hp_factor_m3min: float = 3.0, max_dilution_time_min: float = 30.0, default_gas_volume_per_kg_m3: float = 0.04, default_leakage_factor: float = 0.15) -> None: ...

    @staticmethod
    def peru() -> RegulatoryConfig:
        """
        Preset oficial peruano - DS 024-2016-EM / DS 023-2017-EM.
        Equivale exactamente a los defaults del constructor (Art. 247).
        """

    @staticmethod
    def chile() -> RegulatoryConfig:
        """
        Preset oficial chileno - DS 132, Reglamento de Seguridad Minera.
        3.0 m3/min por persona (Art. 138, sin escalon por altitud) y
        2.83 m3/min por HP efectivo al freno (Art. 132).
        """

    @staticmethod
    def for_standard(standard: RegulatoryStandard) -> RegulatoryConfig:
        """
        Construye el preset oficial de la norma indicada.
        Lanza ValueError si la norma no tiene preset implementado.
        """

    @property
    def standard(self) -> RegulatoryStandard:
        """Norma regulatoria activa (RegulatoryStandard)."""

    @property
    def min_flow_per_person(self) -> float:
        """
        Caudal minimo por persona [m3/min] (DS 024-2016-EM, Art. 247: 3.0 hasta 1,500 msnm; DS 132 Chile, Art. 138: 3.0 sin escalon).
        """

    @property
    def altitude_threshold_1(self) -> float:
        """Umbral de altitud, escalon 1 [msnm] (Art. 247)."""

    @property
    def flow_above_threshold_1(self) -> float:
        """Caudal por persona sobre el umbral 1 [m3/min] (Art. 247)."""

    @property
    def altitude_threshold_2(self) -> float:
        """Umbral de altitud, escalon 2 [msnm] (Art. 247)."""

    @property
    def flow_above_threshold_2(self) -> float:
        """Caudal por persona sobre el umbral 2 [m3/min] (Art. 247)."""

    @property
    def altitude_threshold_3(self) -> float:
        """Umbral de altitud, escalon 3 [msnm] (Art. 247)."""

    @property
    def flow_above_threshold_3(self) -> float:
        """Caudal por persona sobre el umbral 3 [m3/min] (Art. 247: 6.0)."""

    @property
    def diesel_hp_factor(self) -> float:
        """
        Factor HP x m3/min para equipos diesel (DS 024-2016-EM, Art. 246: 3.0; DS 132 Chile, Art. 132: 2.83 por HP efectivo al freno).
        """

    @property
    def max_dilution_time(self) -> float:
        """
        Tiempo maximo de dilucion de gases de voladura [min] (DS 024-2016-EM, Art. 243).
        """

    @property
    def default_gas_volume_per_kg(self) -> float:
        """Volumen de gases por defecto por kg de explosivo [m3/kg]."""

    @property
    def default_leakage_factor(self) -> float:
        """Factor de fugas por defecto (fraccion, ej. 0.15 = 15%)."""

    @property
    def standard_name(self) -> str:
        """Referencia normativa como texto legible (norma + pais)."""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class VentilationInput:
    """Parametros de entrada para el calculo completo de un frente/zona."""

    def __init__(self) -> None: ...

    @property
    def zone_type(self) -> ZoneType:
        """Tipo de zona (ZoneType)"""

    @zone_type.setter
    def zone_type(self, arg: ZoneType, /) -> None: ...

    @property
    def atmospheric(self) -> AtmosphericParams:
        """Parametros atmosfericos (AtmosphericParams)"""

    @atmospheric.setter
    def atmospheric(self, arg: AtmosphericParams, /) -> None: ...

    @property
    def face_area_m2(self) -> float:
        """Seccion de la labor [m2]"""

    @face_area_m2.setter
    def face_area_m2(self, arg: float, /) -> None: ...

    @property
    def face_length_m(self) -> float:
        """Longitud de la labor [m]"""

    @face_length_m.setter
    def face_length_m(self, arg: float, /) -> None: ...

    @property
    def personnel(self) -> PersonnelParams:
        """Parametros de personal (PersonnelParams)"""

    @personnel.setter
    def personnel(self, value: PersonnelParams | None) -> None: ...

    @property
    def diesel_fleet(self) -> DieselFleet:
        """Flota de equipos diesel (DieselFleet)"""

    @diesel_fleet.setter
    def diesel_fleet(self, value: DieselFleet | None) -> None: ...

    @property
    def simultaneity_factor(self) -> float:
        """Factor de simultaneidad [0-1]"""

    @simultaneity_factor.setter
    def simultaneity_factor(self, arg: float, /) -> None: ...

    @property
    def blasting_params(self) -> BlastingParams:
        """Parametros de voladura (BlastingParams)"""

    @blasting_params.setter
    def blasting_params(self, value: BlastingParams | None) -> None: ...

    @property
    def dust_params(self) -> DustParams:
        """Parametros de dilucion de polvo (DustParams)"""

    @dust_params.setter
    def dust_params(self, value: DustParams | None) -> None: ...

    @property
    def thermal_params(self) -> ThermalParams:
        """Parametros de carga termica (ThermalParams)"""

    @thermal_params.setter
    def thermal_params(self, value: ThermalParams | None) -> None: ...

    @property
    def duct_params(self) -> DuctParams:
        """Parametros de ductos (DuctParams)"""

    @duct_params.setter
    def duct_params(self, value: DuctParams | None) -> None: ...

    @property
    def leakage_factor(self) -> float | None:
        """Factor de fugas simple (si no se usa duct_params)"""

    @leakage_factor.setter
    def leakage_factor(self, arg: float | None, /) -> None: ...

    @property
    def safety_factor(self) -> float:
        """Factor de seguridad adicional [1.0 - 2.0]"""

    @safety_factor.setter
    def safety_factor(self, arg: float, /) -> None: ...

    @property
    def notes(self) -> str:
        """Notas del ingeniero"""

    @notes.setter
    def notes(self, arg: str, /) -> None: ...

    @property
    def num_workers(self) -> int | None:
        """(Deprecated) Usar personnel.num_workers"""

    @num_workers.setter
    def num_workers(self, arg: int | None, /) -> None: ...

    @property
    def altitude_masl(self) -> float | None:
        """(Deprecated) Usar atmospheric.altitude_masl"""

    @altitude_masl.setter
    def altitude_masl(self, arg: float | None, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class VentilationGovernor:
    """
    Motor de calculo de demanda de ventilacion.

    API principal de Tirova. Ejemplo de uso:

        config = tirova.RegulatoryConfig()
        governor = tirova.VentilationGovernor(config)
        input = tirova.VentilationInput()
        input.num_workers = 15
        input.altitude_masl = 4200.0
        result = governor.calculate_total_demand(input)
        print(f'Q_total = {result.q_total_m3min} m3/min')
    """

    def __init__(self, config: RegulatoryConfig) -> None:
        """Construye el Governor con una configuracion normativa."""

    @property
    def config(self) -> RegulatoryConfig:
        """Configuracion normativa actual (solo lectura)."""

    def calculate_total_demand(self, input: VentilationInput) -> VentilationDemandResult:
        """
        Calcula la demanda total de ventilacion para una zona.
        Retorna VentilationDemandResult con desglose completo.
        """

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class AirflowStation:
    """
    Estacion de aforo de un levantamiento de ventilacion.
    El caudal de la estacion se calcula como Q = area x velocidad x 60.
    """

    def __init__(self) -> None: ...

    @property
    def station_id(self) -> str:
        """Identificador de la estacion"""

    @station_id.setter
    def station_id(self, arg: str, /) -> None: ...

    @property
    def area_m2(self) -> float:
        """Seccion de la labor en la estacion [m2] (> 0)"""

    @area_m2.setter
    def area_m2(self, arg: float, /) -> None: ...

    @property
    def velocity_mps(self) -> float:
        """Velocidad promedio medida [m/s] (>= 0; 0 = sin flujo)"""

    @velocity_mps.setter
    def velocity_mps(self, arg: float, /) -> None: ...

    def __repr__(self) -> str: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class ZoneMeasurement:
    """
    Medicion de caudal de una zona: exactamente UNA fuente.
    O bien el caudal ya aforado (q_measured_m3min), o bien la lista de
    estaciones (entradas PARALELAS de la zona: sus caudales se suman;
    si se aforo la misma labor varias veces, promediar antes de ingresar).
    """

    def __init__(self) -> None: ...

    @property
    def zone_name(self) -> str:
        """Nombre de la zona"""

    @zone_name.setter
    def zone_name(self, arg: str, /) -> None: ...

    @property
    def q_measured_m3min(self) -> float | None:
        """Caudal ya aforado [m3/min] (fuente directa)"""

    @q_measured_m3min.setter
    def q_measured_m3min(self, arg: float | None, /) -> None: ...

    @property
    def stations(self) -> list[AirflowStation]:
        """Estaciones de aforo (fuente alternativa)"""

    @stations.setter
    def stations(self, arg: Sequence[AirflowStation], /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class CoverageParams:
    """
    Umbrales del analisis de cobertura.
    warning_margin y overventilation_factor son criterios ingenieriles
    (no normados). Los limites de velocidad provienen del DS 024-2016-EM,
    Art. 248 (texto original vigente).
    """

    def __init__(self) -> None: ...

    @property
    def warning_margin(self) -> float:
        """Advertir si cobertura < 1+margen (ingenieril)"""

    @warning_margin.setter
    def warning_margin(self, arg: float, /) -> None: ...

    @property
    def overventilation_factor(self) -> float:
        """Advertir si cobertura > factor (ingenieril)"""

    @overventilation_factor.setter
    def overventilation_factor(self, arg: float, /) -> None: ...

    @property
    def min_velocity_mpm(self) -> float:
        """DS 024, Art. 248: minimo 20 m/min"""

    @min_velocity_mpm.setter
    def min_velocity_mpm(self, arg: float, /) -> None: ...

    @property
    def max_velocity_mpm(self) -> float:
        """DS 024, Art. 248: maximo 250 m/min"""

    @max_velocity_mpm.setter
    def max_velocity_mpm(self, arg: float, /) -> None: ...

    @property
    def anfo_or_blasting_agents(self) -> bool:
        """Art. 248: con ANFO el minimo es 25 m/min"""

    @anfo_or_blasting_agents.setter
    def anfo_or_blasting_agents(self, arg: bool, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class ZoneSurvey:
    """
    Zona del levantamiento: demanda (entrada del Governor) + medicion.
    input.zone_type NO puede ser GeneralMine: el total de mina lo calcula
    el propio analisis (evita doble conteo).
    El zone_name del ZoneSurvey es el que manda en el informe; el de
    measurement.zone_name se ignora en la ruta analyze_survey.
    """

    def __init__(self) -> None: ...

    @property
    def zone_name(self) -> str:
        """Nombre de la zona (el que manda en el informe)"""

    @zone_name.setter
    def zone_name(self, arg: str, /) -> None: ...

    @property
    def input(self) -> VentilationInput:
        """Entrada de demanda (VentilationInput)"""

    @input.setter
    def input(self, arg: VentilationInput, /) -> None: ...

    @property
    def measurement(self) -> ZoneMeasurement:
        """Medicion de campo (ZoneMeasurement)"""

    @measurement.setter
    def measurement(self, arg: ZoneMeasurement, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class StationResult:
    """Resultado de una estacion de aforo (auditable)."""

    @property
    def station_id(self) -> str:
        """Identificador de la estacion"""

    @property
    def area_m2(self) -> float:
        """Area de la seccion medida [m2]"""

    @property
    def velocity_mps(self) -> float:
        """Velocidad medida [m/s]"""

    @property
    def velocity_mpm(self) -> float:
        """Velocidad medida [m/min] (= velocity_mps x 60, Art. 248)"""

    @property
    def q_station_m3min(self) -> float:
        """Caudal de la estacion [m3/min] (= area x velocity_mps x 60, crudo)"""

    @property
    def velocity_ok(self) -> bool:
        """Indica si esta dentro del rango [minimo efectivo, maximo] del Art. 248"""

    @property
    def warning(self) -> str:
        """Advertencia de la estacion (vacia si velocity_ok)"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class ZoneCoverageResult:
    """Cobertura de una zona: requerido vs medido (auditable)."""

    @property
    def zone_name(self) -> str:
        """Nombre de la zona"""

    @property
    def q_required_m3min(self) -> float:
        """Caudal requerido [m3/min] (del Governor, ya con fugas y FS)"""

    @property
    def q_measured_m3min(self) -> float:
        """Caudal medido [m3/min] (directo o suma de estaciones, crudo)"""

    @property
    def coverage_ratio(self) -> float:
        """Razon medido/requerido, cruda (diagnostico)"""

    @property
    def deficit_m3min(self) -> float:
        """safety_ceil(requerido - medido) si hay deficit; 0 si no"""

    @property
    def compliant(self) -> bool:
        """Indica si el caudal medido >= requerido"""

    @property
    def near_deficit_warning(self) -> bool:
        """Indica si cumple pero la cobertura esta bajo el margen"""

    @property
    def overventilated(self) -> bool:
        """Indica si la cobertura supera el factor de sobreventilacion"""

    @property
    def stations(self) -> list[StationResult]:
        """Desglose por estacion (vacio si la medicion fue directa)"""

    @property
    def demand(self) -> VentilationDemandResult | None:
        """Desglose completo del Governor (solo via analyze_survey)"""

    @property
    def regulation_ref(self) -> str:
        """Referencia normativa aplicada"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineCoverageResult:
    """Balance de cobertura de la mina completa (auditable)."""

    @property
    def zones(self) -> list[ZoneCoverageResult]:
        """Desglose de cobertura por zona"""

    @property
    def q_required_total_m3min(self) -> float:
        """Caudal total requerido [m3/min]"""

    @property
    def q_measured_total_m3min(self) -> float:
        """Caudal total medido [m3/min]"""

    @property
    def coverage_ratio(self) -> float:
        """Razon global medido/requerido, cruda"""

    @property
    def deficit_total_m3min(self) -> float:
        """safety_ceil(suma requerido - suma medido) si es positivo"""

    @property
    def global_compliant(self) -> bool:
        """Indica si la suma medida >= la suma requerida (Art. 252.f)"""

    @property
    def all_zones_compliant(self) -> bool:
        """Indica si ninguna zona esta en deficit (Art. 252.g)"""

    @property
    def compliant(self) -> bool:
        """Indica si se cumplen ambos criterios (estricto)"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias generadas durante el balance"""

    @property
    def regulation_ref(self) -> str:
        """Referencia normativa aplicada"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class CoverageCalculator:
    """
    Calculador de deficit/cobertura: caudal medido vs requerido.
    DS 024-2016-EM (mod. DS 023-2017-EM), Art. 252.
    """

    @staticmethod
    def compare_zone(q_required_m3min: float, measurement: ZoneMeasurement, params: CoverageParams = CoverageParams(), config: RegulatoryConfig = RegulatoryConfig()) -> ZoneCoverageResult:
        """
        Nivel puro: compara un requerido ya calculado contra la medicion.
        config fija la norma de la cita emitida (por defecto, el preset
        peruano). Lanza ValueError si la medicion no tiene exactamente
        una fuente, o ante cualquier dato fuera de dominio.
        """

    @staticmethod
    def analyze_survey(zones: Sequence[ZoneSurvey], config: RegulatoryConfig, params: CoverageParams = CoverageParams()) -> MineCoverageResult:
        """
        Orquestador: corre el Governor por zona y agrega el balance.
        Cumplimiento estricto (safety-first): compliant exige cobertura
        global (Art. 252.f) Y todas las zonas cubiertas (Art. 252.g).
        Lanza ValueError si el levantamiento esta vacio, hay nombres de
        zona duplicados o alguna zona es GeneralMine.
        """

class AirwayLining(enum.Enum):
    """
    Tipo de labor/revestimiento para el factor de friccion de Atkinson.
    McPherson (2009), Cap. 5, Tabla 5.1 (p. 5-6).
    """

    SmoothLined = 0
    """Concreto liso (rectangular) - k=0.004"""

    Shotcrete = 1
    """Shotcrete (rectangular) - k=0.0055"""

    UnlinedMinorIrreg = 2
    """Sin revestir, irregularidades menores - k=0.009"""

    UnlinedTypical = 3
    """Sin revestir, condiciones tipicas - k=0.012"""

    UnlinedRough = 4
    """Sin revestir, rugoso/irregular - k=0.016"""

    ArchedDriftBolted = 5
    """Galeria arqueada, pernos y malla (metal mines) - k=0.010"""

    ArchedRampBolted = 6
    """Rampa arqueada, pernos y malla (metal mines) - k=0.014"""

    TimberedCribbed = 7
    """Entibado/cribbed (coal mines) - k=0.14 (extremo conservador del rango)"""

    DuctFabricCollapsible = 8
    """Ducto de tela colapsable (forzado) - k=0.0037, ducto nuevo"""

    DuctFlexibleSpiral = 9
    """Ducto flexible con espiral estirado - k=0.011, ducto nuevo"""

    DuctFiberglass = 10
    """Ducto fibra de vidrio - k=0.0024, ducto nuevo"""

    DuctSteelSpiral = 11
    """Ducto espiral acero galvanizado - k=0.0021, ducto nuevo"""

    Manual = 12
    """k provisto por el usuario (atkinson_k obligatorio > 0)"""

class SingularityType(enum.Enum):
    """
    Tipo de singularidad de choque en un ramal.
    McPherson (2009), Apendice A5 (p. 5-26 a 5-38).
    """

    Bend90 = 0
    """Codo 90 grados - manual-only v1 (McPherson solo publica graficos)"""

    Bend45 = 1
    """Codo 45 grados - manual-only v1 (correccion angular por grafico)"""

    Entrance = 2
    """Entrada - X=0.5 exacto (Ap. A5.2(b), A1 -> infinito)"""

    Exit = 3
    """Salida - X=1.0 exacto (Ap. A5.2(a), A2 -> infinito)"""

    Expansion = 4
    """Expansion brusca - X por formula (Ap. A5.2(a))"""

    Contraction = 5
    """Contraccion brusca - X por formula (Ap. A5.2(b))"""

    Junction = 6
    """Union: manual-only (la formula exige velocidades de red)"""

    Manual = 7
    """X provisto por el usuario (shock_factor_x obligatorio > 0)"""

class AirwaySingularity:
    """Singularidad de choque de un ramal (McPherson Apendice A5)."""

    def __init__(self) -> None: ...

    @property
    def type(self) -> SingularityType:
        """Tipo de singularidad (SingularityType)"""

    @type.setter
    def type(self, arg: SingularityType, /) -> None: ...

    @property
    def shock_factor_x(self) -> float:
        """X manual (> 0 para Manual/Bend90/Bend45/Junction)"""

    @shock_factor_x.setter
    def shock_factor_x(self, arg: float, /) -> None: ...

    @property
    def area_ratio(self) -> float:
        """Expansion: A1/A2; Contraction: A2/A1 (0 < r < 1)"""

    @area_ratio.setter
    def area_ratio(self, arg: float, /) -> None: ...

    @property
    def description(self) -> str:
        """Descripcion libre de la singularidad"""

    @description.setter
    def description(self, arg: str, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class AirwayParams:
    """
    Parametros geometricos y de revestimiento de un ramal.
    Fuente de R (friccion + choque) via AtkinsonCalculator.
    """

    def __init__(self) -> None: ...

    @property
    def airway_id(self) -> str:
        """Identificador del ramal"""

    @airway_id.setter
    def airway_id(self, arg: str, /) -> None: ...

    @property
    def length_m(self) -> float:
        """Longitud del ramal [m]"""

    @length_m.setter
    def length_m(self, arg: float, /) -> None: ...

    @property
    def perimeter_m(self) -> float:
        """Perimetro de la seccion [m]"""

    @perimeter_m.setter
    def perimeter_m(self, arg: float, /) -> None: ...

    @property
    def area_m2(self) -> float:
        """Seccion del ramal [m2]"""

    @area_m2.setter
    def area_m2(self, arg: float, /) -> None: ...

    @property
    def lining(self) -> AirwayLining:
        """Tipo de labor/revestimiento (AirwayLining)"""

    @lining.setter
    def lining(self, arg: AirwayLining, /) -> None: ...

    @property
    def atkinson_k(self) -> float:
        """k manual [kg/m3 a rho=1.2]; > 0 obligatorio si lining=Manual"""

    @atkinson_k.setter
    def atkinson_k(self, arg: float, /) -> None: ...

    @property
    def singularities(self) -> list[AirwaySingularity]:
        """Singularidades de choque del ramal"""

    @singularities.setter
    def singularities(self, arg: Sequence[AirwaySingularity], /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class DuctSizingParams:
    """Parametros para dimensionamiento tecnico/economico de ducto."""

    def __init__(self) -> None: ...

    @property
    def q_m3min(self) -> float:
        """Caudal requerido [m3/min]"""

    @q_m3min.setter
    def q_m3min(self, arg: float, /) -> None: ...

    @property
    def length_m(self) -> float:
        """Longitud del ducto [m]"""

    @length_m.setter
    def length_m(self, arg: float, /) -> None: ...

    @property
    def duct_lining(self) -> AirwayLining:
        """Tipo de ducto (AirwayLining)"""

    @duct_lining.setter
    def duct_lining(self, arg: AirwayLining, /) -> None: ...

    @property
    def atkinson_k(self) -> float:
        """k manual [kg/m3], > 0 si duct_lining=Manual"""

    @atkinson_k.setter
    def atkinson_k(self, arg: float, /) -> None: ...

    @property
    def singularities(self) -> list[AirwaySingularity]:
        """Singularidades de choque"""

    @singularities.setter
    def singularities(self, arg: Sequence[AirwaySingularity], /) -> None: ...

    @property
    def max_velocity_mps(self) -> float:
        """Velocidad maxima [m/s]; 0 = default 20"""

    @max_velocity_mps.setter
    def max_velocity_mps(self, arg: float, /) -> None: ...

    @property
    def available_pressure_pa(self) -> float:
        """Presion disponible [Pa]; 0 = sin restriccion"""

    @available_pressure_pa.setter
    def available_pressure_pa(self, arg: float, /) -> None: ...

    @property
    def diameters_m(self) -> list[float]:
        """Diametros comerciales a evaluar [m]; vacio = default comercial"""

    @diameters_m.setter
    def diameters_m(self, arg: Sequence[float], /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class EconomicParams:
    """Parametros economicos para optimizacion de ducto."""

    def __init__(self) -> None: ...

    @property
    def energy_cost_per_kwh(self) -> float:
        """Costo de energia [USD/kWh]"""

    @energy_cost_per_kwh.setter
    def energy_cost_per_kwh(self, arg: float, /) -> None: ...

    @property
    def duct_cost_per_m_per_m_diam(self) -> float:
        """Costo lineal de ducto [USD/(m*m_diam)]"""

    @duct_cost_per_m_per_m_diam.setter
    def duct_cost_per_m_per_m_diam(self, arg: float, /) -> None: ...

    @property
    def operating_hours(self) -> float:
        """Horas de operacion anuales [h/ano]"""

    @operating_hours.setter
    def operating_hours(self, arg: float, /) -> None: ...

    @property
    def fan_efficiency(self) -> float:
        """Eficiencia del ventilador (0, 1]"""

    @fan_efficiency.setter
    def fan_efficiency(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class NetworkBranch:
    """
    Ramal de la red. Resistencia: exactamente UNA fuente (XOR):
    airway (R calculada via AtkinsonCalculator) o r_manual.
    """

    def __init__(self) -> None: ...

    @property
    def branch_id(self) -> str:
        """Identificador del ramal"""

    @branch_id.setter
    def branch_id(self, arg: str, /) -> None: ...

    @property
    def from_node(self) -> str:
        """Nodo de origen"""

    @from_node.setter
    def from_node(self, arg: str, /) -> None: ...

    @property
    def to_node(self) -> str:
        """Nodo de destino"""

    @to_node.setter
    def to_node(self, arg: str, /) -> None: ...

    @property
    def airway(self) -> AirwayParams:
        """Parametros del ramal para R via AtkinsonCalculator (opcional)"""

    @airway.setter
    def airway(self, value: AirwayParams | None) -> None: ...

    @property
    def r_manual(self) -> float:
        """R manual [Ns2/m8]; > 0 si no hay airway"""

    @r_manual.setter
    def r_manual(self, arg: float, /) -> None: ...

    @property
    def fan_pressure_pa(self) -> float:
        """Presion de ventilador en sentido from->to [Pa] (>= 0)"""

    @fan_pressure_pa.setter
    def fan_pressure_pa(self, arg: float, /) -> None: ...

    @property
    def q_initial_m3min(self) -> float:
        """Caudal inicial [m3/min]; 0 = estimacion automatica (solo cuerdas)"""

    @q_initial_m3min.setter
    def q_initial_m3min(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class NetworkDefinition:
    """
    Red completa. La red se modela CERRADA: el nodo 'superficie'
    cierra el circuito de admision/retorno.
    """

    def __init__(self) -> None: ...

    @property
    def branches(self) -> list[NetworkBranch]:
        """Ramales de la red"""

    @branches.setter
    def branches(self, arg: Sequence[NetworkBranch], /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class SolverParams:
    """Parametros de convergencia del solver Hardy Cross (ingenieriles)."""

    def __init__(self) -> None: ...

    @property
    def tolerance_m3min(self) -> float:
        """max|deltaQ| de malla para converger [m3/min]"""

    @tolerance_m3min.setter
    def tolerance_m3min(self, arg: float, /) -> None: ...

    @property
    def max_iterations(self) -> int:
        """Iteraciones maximas"""

    @max_iterations.setter
    def max_iterations(self, arg: int, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class FanCurvePoint:
    """Punto de la curva de catalogo del ventilador."""

    def __init__(self) -> None: ...

    @property
    def q_m3min(self) -> float:
        """Caudal del punto de catalogo [m3/min]"""

    @q_m3min.setter
    def q_m3min(self, arg: float, /) -> None: ...

    @property
    def pressure_pa(self) -> float:
        """Presion total del ventilador [Pa] (>= 0)"""

    @pressure_pa.setter
    def pressure_pa(self, arg: float, /) -> None: ...

    @property
    def efficiency(self) -> float | None:
        """
        Eficiencia del ventilador en el punto, base de la curva, en (0, 1]; None = sin dato (en todos los puntos o en ninguno; la usa la red de mina)
        """

    @efficiency.setter
    def efficiency(self, arg: float | None, /) -> None: ...

    @property
    def shaft_power_kw(self) -> float | None:
        """
        Potencia al eje en el punto a la densidad de referencia [kW] (> 0); None = sin dato (en todos los puntos o en ninguno; la usa la red de mina)
        """

    @shaft_power_kw.setter
    def shaft_power_kw(self, arg: float | None, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class FanCurve:
    """
    Curva de catalogo del fabricante. Puntos ESTRICTAMENTE crecientes
    en Q (minimo 2). Referida a rated_density_kg_m3 (fan laws, ec. 10.28).
    """

    def __init__(self) -> None: ...

    @property
    def fan_id(self) -> str:
        """Identificador del ventilador"""

    @fan_id.setter
    def fan_id(self, arg: str, /) -> None: ...

    @property
    def points(self) -> list[FanCurvePoint]:
        """Puntos de catalogo (FanCurvePoint)"""

    @points.setter
    def points(self, arg: Sequence[FanCurvePoint], /) -> None: ...

    @property
    def rated_density_kg_m3(self) -> float:
        """Densidad de referencia de la curva [kg/m3] (default 1.2)"""

    @rated_density_kg_m3.setter
    def rated_density_kg_m3(self, arg: float, /) -> None: ...

    @property
    def static_efficiency(self) -> bool:
        """
        Las eficiencias son estaticas (presion estatica x caudal / potencia al eje);
        False = totales
        """

    @static_efficiency.setter
    def static_efficiency(self, arg: bool, /) -> None: ...

    @property
    def outlet_area_m2(self) -> float:
        """
        Area de salida del ventilador [m2] para la presion de velocidad; 0 = sin dato
        (obligatoria con eficiencia estatica)
        """

    @outlet_area_m2.setter
    def outlet_area_m2(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class FanOperatingParams:
    """Parametros del punto de operacion del ventilador."""

    def __init__(self) -> None: ...

    @property
    def stall_margin(self) -> float:
        """Q_op >= Q_pico*(1+margen) - ingenieril"""

    @stall_margin.setter
    def stall_margin(self, arg: float, /) -> None: ...

    @property
    def under_relaxation(self) -> float:
        """Amortiguacion del punto fijo (modo red) (0, 1]"""

    @under_relaxation.setter
    def under_relaxation(self, arg: float, /) -> None: ...

    @property
    def max_iterations(self) -> int:
        """Iteraciones del punto fijo (modo red)"""

    @max_iterations.setter
    def max_iterations(self, arg: int, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class FrictionFactorEntry:
    """Entrada de la tabla de friccion de Atkinson (auditable, con cita)."""

    @property
    def lining(self) -> AirwayLining:
        """Tipo de labor/revestimiento (AirwayLining)"""

    @property
    def k(self) -> float:
        """[kg/m3] a rho = 1.2"""

    @property
    def biblio_ref(self) -> str:
        """Cita bibliografica exacta de la entrada"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class ShockFactorEntry:
    """Entrada informativa de la tabla de factores de choque."""

    @property
    def type(self) -> SingularityType:
        """Tipo de singularidad (SingularityType)"""

    @property
    def x(self) -> float:
        """0 si es formula/manual (ver note)"""

    @property
    def biblio_ref(self) -> str:
        """Cita bibliografica exacta de la entrada"""

    @property
    def note(self) -> str:
        """Nota: formula aplicable o manual-only"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class AirwayResistanceResult:
    """
    Resultado auditable de resistencia de ramal (Atkinson + choque).
    SIN safety_ceil: R y deltaP crudos (redondearlos falsearia el balance).
    """

    @property
    def airway_id(self) -> str:
        """Identificador del ramal"""

    @property
    def k_used(self) -> float:
        """k a densidad estandar 1.2 kg/m3"""

    @property
    def k_corrected(self) -> float:
        """k x rho/1.2"""

    @property
    def air_density_kg_m3(self) -> float:
        """Densidad del aire de sitio usada [kg/m3]"""

    @property
    def r_friction(self) -> float:
        """[Ns2/m8]"""

    @property
    def r_shock(self) -> float:
        """Resistencia por choque (singularidades) [Ns2/m8]"""

    @property
    def r_total(self) -> float:
        """Resistencia total = r_friction + r_shock [Ns2/m8]"""

    @property
    def q_m3min(self) -> float:
        """Caudal del ramal [m3/min]"""

    @property
    def velocity_mps(self) -> float:
        """Velocidad resultante [m/s]"""

    @property
    def pressure_drop_pa(self) -> float:
        """Caida de presion [Pa]"""

    @property
    def pressure_drop_mmh2o(self) -> float:
        """Caida de presion [mm H2O] (1 mmH2O = 9.80665 Pa)"""

    @property
    def biblio_ref(self) -> str:
        """Cita bibliografica de la fuente de k (Tabla 5.1 o manual)"""

    @property
    def warnings(self) -> list[str]:
        """Ej. velocidad fuera de rango, DS 024-2016-EM Art. 248"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class DuctOptionResult:
    """Resultado de una opcion de diametro comercial de ducto."""

    @property
    def diameter_m(self) -> float:
        """Diametro evaluado [m]"""

    @property
    def area_m2(self) -> float:
        """Area de seccion [m2]"""

    @property
    def velocity_mps(self) -> float:
        """Velocidad de aire [m/s]"""

    @property
    def r_total(self) -> float:
        """Resistencia total [Ns2/m8]"""

    @property
    def pressure_drop_pa(self) -> float:
        """Caida de presion [Pa]"""

    @property
    def velocity_ok(self) -> bool:
        """Cumple v <= vmax"""

    @property
    def pressure_ok(self) -> bool:
        """Cumple deltaP <= disponible (si aplica)"""

    @property
    def energy_cost(self) -> float:
        """Costo energetico anual [USD]"""

    @property
    def capital_cost(self) -> float:
        """Costo capital [USD]"""

    @property
    def total_cost(self) -> float:
        """Costo total [USD]"""

    @property
    def rejection_reason(self) -> str:
        """Razon de rechazo; vacio si viable"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class DuctSizingResult:
    """Resultado consolidado del dimensionamiento de ducto."""

    @property
    def selected_diameter_m(self) -> float:
        """Diametro elegido [m]"""

    @property
    def options(self) -> list[DuctOptionResult]:
        """Todas las opciones evaluadas"""

    @property
    def feasible(self) -> bool:
        """Existe opcion viable?"""

    @property
    def selection_criterion(self) -> str:
        """Criterio de seleccion aplicado"""

    @property
    def biblio_ref(self) -> str:
        """Referencia bibliografica (fisica Atkinson + defaults ingenieriles)"""

    @property
    def warnings(self) -> list[str]:
        """Ej. ninguna opcion viable"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class BranchFlowResult:
    """Resultado de balance de un ramal de red (auditable, crudo)."""

    @property
    def branch_id(self) -> str:
        """Identificador del ramal"""

    @property
    def from_node(self) -> str:
        """Nodo de origen"""

    @property
    def to_node(self) -> str:
        """Nodo de destino"""

    @property
    def r_ns2m8(self) -> float:
        """Resistencia del ramal [Ns2/m8]"""

    @property
    def q_m3min(self) -> float:
        """Signo: + = from->to"""

    @property
    def pressure_drop_pa(self) -> float:
        """R*Q*|Q| (con signo, crudo)"""

    @property
    def fan_pressure_pa(self) -> float:
        """Presion de ventilador declarada en el ramal [Pa]"""

    @property
    def velocity_mps(self) -> float:
        """Solo si el ramal tiene airway con area"""

    @property
    def warnings(self) -> list[str]:
        """DS 024-2016-EM Art. 248 si el area es conocida"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class NetworkSolveResult:
    """
    Resultado del balance Hardy Cross de la red completa.
    McPherson (2009), Cap. 7, sec. 7.3.2.
    """

    @property
    def branches(self) -> list[BranchFlowResult]:
        """Balance por ramal (BranchFlowResult)"""

    @property
    def converged(self) -> bool:
        """Convergencia de Hardy Cross"""

    @property
    def iterations(self) -> int:
        """Iteraciones ejecutadas"""

    @property
    def max_residual_m3min(self) -> float:
        """Maximo |deltaQ| de malla en la ultima iteracion [m3/min]"""

    @property
    def mesh_count(self) -> int:
        """Numero de mallas (B - N + 1)"""

    @property
    def node_count(self) -> int:
        """Numero de nodos"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias (no convergencia, Art. 248 por ramal, etc.)"""

    @property
    def biblio_ref(self) -> str:
        """McPherson Cap. 7, sec. 7.3.2"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class FanOperatingResult:
    """
    Resultado del punto de operacion del ventilador (simple o en red).
    McPherson (2009), Cap. 10 'Fans'.
    """

    @property
    def fan_id(self) -> str:
        """Identificador del ventilador"""

    @property
    def q_m3min(self) -> float:
        """Caudal de operacion"""

    @property
    def pressure_pa(self) -> float:
        """Presion de operacion (a densidad de sitio)"""

    @property
    def air_density_kg_m3(self) -> float:
        """Rho de sitio usada (ec. 10.28)"""

    @property
    def density_factor(self) -> float:
        """rho_sitio / rated_density aplicado a la curva"""

    @property
    def in_curve_range(self) -> bool:
        """La solucion cayo dentro del catalogo"""

    @property
    def q_peak_m3min(self) -> float:
        """Pico del catalogo (a densidad de sitio)"""

    @property
    def pressure_peak_pa(self) -> float:
        """Presion del pico (a densidad de sitio)"""

    @property
    def stall_ok(self) -> bool:
        """Q_op >= Q_pico*(1+margen)"""

    @property
    def stall_margin_actual(self) -> float:
        """(Q_op - Q_pico)/Q_pico (crudo, con signo)"""

    @property
    def converged(self) -> bool:
        """Punto fijo convergio (red); true en modo simple si hay solucion"""

    @property
    def iterations(self) -> int:
        """Iteraciones del punto fijo (solo modo red)"""

    @property
    def network(self) -> NetworkSolveResult:
        """Desglose de red en el punto de operacion (solo modo red, opcional)"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias (stall, fuera de catalogo, no convergencia, etc.)"""

    @property
    def biblio_ref(self) -> str:
        """McPherson Cap. 10 'Fans', ec. 10.28"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

def atkinson_friction_factors() -> list[FrictionFactorEntry]:
    """
    Tabla k de Atkinson - McPherson (2009), Cap. 5, Tabla 5.1, p. 5-6.
    12 entradas, todas con cita bibliografica.
    """

def shock_factors() -> list[ShockFactorEntry]:
    """
    Tabla informativa de factores de choque - McPherson (2009),
    Apendice A5 (p. 5-26 a 5-38). NO incluye Manual.
    """

def friction_factor_for(lining: AirwayLining) -> float:
    """
    k de la tabla para un tipo de labor.
    Lanza ValueError si lining=Manual (el usuario debe proveer k).
    """

def resolve_shock_factor(singularity: AirwaySingularity) -> float:
    """
    Resuelve el factor de choque X de una singularidad.
    Lanza ValueError si falta el dato requerido (area_ratio o
    shock_factor_x segun el tipo).
    """

class AtkinsonCalculator:
    """
    Calculador de resistencia de ramal (Atkinson + choque).
    Unidades: Q en m3/min (API); internamente ley cuadratica en m3/s.
    SIN safety_ceil: R y deltaP crudos (spec).
    """

    @staticmethod
    def calculate_resistance(params: AirwayParams, atm: AtmosphericParams) -> AirwayResistanceResult:
        """Calcula R_friccion + R_choque de un ramal (sin caudal)."""

    @staticmethod
    def calculate(params: AirwayParams, atm: AtmosphericParams, q_m3min: float) -> AirwayResistanceResult:
        """
        Calcula R, deltaP (Pa y mmH2O) y velocidad de un ramal para un
        caudal dado. Advierte fuera de [20, 250] m/min
        (DS 024-2016-EM, Art. 248).
        """

class DuctSizingCalculator:
    """
    Dimensionamiento de ducto de ventilacion auxiliar.
    Diametros comerciales default (valores ingenieriles, NO normativos):
    {0.30, 0.40, 0.50, 0.60, 0.76, 0.91, 1.07, 1.22} m.
    """

    @staticmethod
    def calculate(params: DuctSizingParams, atm: AtmosphericParams) -> DuctSizingResult:
        """
        Tecnico: menor diametro comercial con v <= vmax y
        deltaP <= presion disponible.
        """

    @staticmethod
    def calculate_full(params: DuctSizingParams, atm: AtmosphericParams, economics: EconomicParams) -> DuctSizingResult:
        """
        Economico: entre los diametros viables, costo total
        (energia + capital) minimo.
        """

class NetworkSolver:
    """
    Solver de red de ventilacion - balance por Hardy Cross.
    McPherson (2009), Cap. 7, sec. 7.3.2 (pp. 7-13 a 7-19).
    La red se modela CERRADA (nodo 'superficie' cierra el circuito).
    """

    @staticmethod
    def solve(network: NetworkDefinition, atm: AtmosphericParams, params: SolverParams = ...) -> NetworkSolveResult:
        """
        Resuelve la red por Hardy Cross.
        Lanza ValueError si la red esta vacia, no es conexa, no tiene
        mallas (arbol sin circulacion) o hay datos fuera de dominio.
        """

class FanCalculator:
    """
    Curva de ventilador, punto de operacion y margen de stall.
    McPherson (2009), Cap. 10 'Fans' - ec. 10.28 (fan laws, densidad).
    SIN safety_ceil: puntos de equilibrio crudos.
    """

    @staticmethod
    def pressure_at(curve: FanCurve, q_m3min: float, air_density_kg_m3: float) -> float:
        """
        Presion de la curva a densidad de sitio (interpolacion lineal).
        Lanza ValueError fuera del rango del catalogo (nunca extrapola).
        """

    @staticmethod
    def operating_point(curve: FanCurve, r_system_ns2m8: float, atm: AtmosphericParams, params: FanOperatingParams = ...) -> FanOperatingResult:
        """
        Punto de operacion contra resistencia de sistema
        P(Q) = R*(Q/60)^2 (biseccion sobre el rango del catalogo).
        """

    @staticmethod
    def operating_point_in_network(network: NetworkDefinition, fan_branch_id: str, curve: FanCurve, atm: AtmosphericParams, solver_params: SolverParams = ..., params: FanOperatingParams = ...) -> FanOperatingResult:
        """
        Punto de operacion del ventilador DENTRO de una red: punto fijo
        con sub-relajacion sobre NetworkSolver::solve. El
        fan_pressure_pa declarado en el ramal se ignora (lo gobierna
        la curva); se advierte si venia > 0.
        """

def calculate_pressure_kpa(altitude_masl: float) -> float:
    """
    Calcula presion atmosferica a una altitud dada [kPa].
    Modelo ISA (International Standard Atmosphere).
    """

def calculate_density_kg_m3(altitude_masl: float, temperature_c: float = 15.0) -> float:
    """Calcula densidad del aire a una altitud dada [kg/m3]."""

def calculate_density_ratio(altitude_masl: float, temperature_c: float = 15.0) -> float:
    """Calcula ratio de densidad respecto a nivel del mar [0-1]."""

def calculate_volume_correction_factor(altitude_masl: float, temperature_c: float = 15.0) -> float:
    """
    Calcula factor de correccion volumetrica.
    A mayor altitud, mas volumen de aire necesario.
    """

def calculate_o2_partial_pressure_kpa(altitude_masl: float) -> float:
    """
    Calcula presion parcial de O2 [kPa].
    DS 024-2016-EM, Art. 236: Minimo 19.5% O2.
    """

def calculate_diesel_derate_factor(altitude_masl: float, is_turbocharged: bool = True) -> float:
    """
    Calcula factor de de-rating para motores diesel.
    Motores turbo: ~1.5% perdida por cada 300m sobre 1000m.
    """

def calculate_atmospheric_corrections(params: AtmosphericParams) -> AtmosphericCorrections:
    """
    Calcula todas las correcciones atmosfericas.
    Retorna AtmosphericCorrections para auditoria.
    """

def calculate_personnel_flow(num_workers: int, altitude_masl: float, config: RegulatoryConfig) -> PersonnelFlowResult:
    """
    Calcula Q_Per (caudal por personal) - version simple.
    DS 024-2016-EM, Art. 236.
    """

def calculate_diesel_flow(fleet: DieselFleet, config: RegulatoryConfig) -> DieselFlowResult:
    """
    Calcula Q_Eq (caudal por equipos diesel) - version simple.
    DS 024-2016-EM, Art. 246.
    """

def calculate_blasting_flow(params: BlastingParams, config: RegulatoryConfig) -> BlastingFlowResult:
    """
    Calcula Q_Exp (caudal por explosivos) - version simple.
    DS 024-2016-EM, Art. 243-244.
    """

def calculate_dust_flow(params: DustParams, config: RegulatoryConfig) -> DustFlowResult:
    """
    Calcula Q_polvo (caudal por dilucion de polvo respirable).
    DS 024-2016-EM, Art. 111 (LEO 3 mg/m3, 8 h; la silice remite
    al Anexo 15 / DS 015-2005-SA, no cuantificado aqui).
    """

def calculate_thermal_flow(params: ThermalParams, atm: AtmosphericParams, config: RegulatoryConfig) -> ThermalFlowResult:
    """
    Calcula Q_termico (caudal por carga termica).
    DS 024-2016-EM, Art. 252.d (velocidad minima 30 m/min con
    temperatura seca 24-29 C) combinado con balance termico sensible
    (criterio ingenieril - herencia del derogado DS 055-2010-EM).
    """

M3MIN_TO_CFM: float = 35.3147

def safety_ceil(value: float) -> float:
    """
    Redondeo hacia arriba (ceiling) para seguridad minera.
    En ventilacion de minas NUNCA se redondea hacia abajo.
    """

def safety_ceil_decimals(value: float, decimals: int) -> float:
    """Redondeo hacia arriba a un numero especifico de decimales."""

def get_o2_consumption(level: ActivityLevel) -> float:
    """Obtiene consumo de O2 segun nivel de actividad [L/min]."""

def get_min_velocity(zone_type: ZoneType) -> float:
    """Obtiene velocidad minima requerida segun tipo de zona [m/s]."""

class MineNetworkBranch:
    """
    Ramal de una red de mina. Resistencia: exactamente UNA fuente (XOR):
    airway (R calculada via AtkinsonCalculator a la densidad de sitio) o
    r_manual; ademas regulador, ventilador de presion fija, presion de
    ventilacion natural y caudal fijo opcionales.
    """

    def __init__(self) -> None: ...

    @property
    def branch_id(self) -> str:
        """Identificador del ramal"""

    @branch_id.setter
    def branch_id(self, arg: str, /) -> None: ...

    @property
    def from_node(self) -> str:
        """Nodo de origen"""

    @from_node.setter
    def from_node(self, arg: str, /) -> None: ...

    @property
    def to_node(self) -> str:
        """Nodo de destino"""

    @to_node.setter
    def to_node(self, arg: str, /) -> None: ...

    @property
    def airway(self) -> AirwayParams:
        """Parametros del ramal para R via AtkinsonCalculator (opcional)"""

    @airway.setter
    def airway(self, value: AirwayParams | None) -> None: ...

    @property
    def r_manual(self) -> float:
        """R manual [Ns2/m8]; > 0 si no hay airway"""

    @r_manual.setter
    def r_manual(self, arg: float, /) -> None: ...

    @property
    def regulator_r_ns2m8(self) -> float:
        """Resistencia de regulador en serie [Ns2/m8] (>= 0)"""

    @regulator_r_ns2m8.setter
    def regulator_r_ns2m8(self, arg: float, /) -> None: ...

    @property
    def fan_pressure_pa(self) -> float:
        """Presion de ventilador fija en sentido from->to [Pa] (>= 0)"""

    @fan_pressure_pa.setter
    def fan_pressure_pa(self, arg: float, /) -> None: ...

    @property
    def nvp_pa(self) -> float:
        """Presion de ventilacion natural en sentido from->to [Pa] (con signo)"""

    @nvp_pa.setter
    def nvp_pa(self, arg: float, /) -> None: ...

    @property
    def fixed_q_m3min(self) -> float | None:
        """
        Caudal fijo del ramal [m3/min] (con signo, + = from->to); None = libre.
        La solucion informa el regulador o el refuerzo necesarios.
        """

    @fixed_q_m3min.setter
    def fixed_q_m3min(self, arg: float | None, /) -> None: ...

    @property
    def air_temp_c(self) -> float | None:
        """
        Temperatura media (bulbo seco) del aire del ramal [C]; None = media de
        las temperaturas de sus nodos extremos
        """

    @air_temp_c.setter
    def air_temp_c(self, arg: float | None, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineNetworkFan:
    """
    Ventilador gobernado por su curva de catalogo, instalado en un ramal
    (empuja de from_node a to_node). Varios ventiladores en un mismo ramal
    trabajan en serie; parallel_units unidades iguales comparten el caudal.
    """

    def __init__(self) -> None: ...

    @property
    def fan_id(self) -> str:
        """Identificador del ventilador"""

    @fan_id.setter
    def fan_id(self, arg: str, /) -> None: ...

    @property
    def branch_id(self) -> str:
        """Ramal donde esta instalado"""

    @branch_id.setter
    def branch_id(self, arg: str, /) -> None: ...

    @property
    def curve(self) -> FanCurve:
        """
        Curva de catalogo (FanCurve), escalada a la densidad de sitio (ec. 10.28)
        """

    @curve.setter
    def curve(self, arg: FanCurve, /) -> None: ...

    @property
    def parallel_units(self) -> int:
        """Unidades identicas en paralelo (> 0); cada una lleva Q/parallel_units"""

    @parallel_units.setter
    def parallel_units(self, arg: int, /) -> None: ...

    @property
    def speed_ratio(self) -> float:
        """
        Velocidad N / N_catalogo (> 0): leyes de afinidad Q x N, p x N^2, P x N^3
        """

    @speed_ratio.setter
    def speed_ratio(self, arg: float, /) -> None: ...

    @property
    def efficiency(self) -> float | None:
        """
        Eficiencia constante del ventilador (base de la curva) en (0, 1]; None = la de la curva, si la trae
        """

    @efficiency.setter
    def efficiency(self, arg: float | None, /) -> None: ...

    @property
    def drive_efficiency(self) -> float:
        """
        Eficiencia de motor y transmision, potencia al eje / electrica, en (0, 1]
        """

    @drive_efficiency.setter
    def drive_efficiency(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineNetworkNode:
    """
    Nodo con presion fija (superficie: intercambia con la atmosfera lo que
    circule) o con caudal impuesto (entrada > 0, salida < 0). Los nodos no
    listados son nodos interiores sin caudal impuesto.
    """

    def __init__(self) -> None: ...

    @property
    def node_id(self) -> str:
        """Identificador del nodo"""

    @node_id.setter
    def node_id(self, arg: str, /) -> None: ...

    @property
    def surface(self) -> bool:
        """Nodo de superficie (presion fija pressure_pa)"""

    @surface.setter
    def surface(self, arg: bool, /) -> None: ...

    @property
    def pressure_pa(self) -> float:
        """Presion fija del nodo de superficie [Pa] (manometrica, default 0)"""

    @pressure_pa.setter
    def pressure_pa(self, arg: float, /) -> None: ...

    @property
    def inflow_m3min(self) -> float:
        """
        Caudal impuesto en el nodo [m3/min]: + entra, - sale (p. ej. el caudal
        total de un ventilador principal)
        """

    @inflow_m3min.setter
    def inflow_m3min(self, arg: float, /) -> None: ...

    @property
    def x_m(self) -> float | None:
        """Coordenada x (este) [m]; None = sin dato"""

    @x_m.setter
    def x_m(self, arg: float | None, /) -> None: ...

    @property
    def y_m(self) -> float | None:
        """Coordenada y (norte) [m]; None = sin dato"""

    @y_m.setter
    def y_m(self, arg: float | None, /) -> None: ...

    @property
    def z_m(self) -> float | None:
        """
        Cota [msnm], en el datum de altitude_masl del sitio; None = sin dato.
        Un ramal con cota en ambos extremos recibe la presion natural de su
        columna de aire
        """

    @z_m.setter
    def z_m(self, arg: float | None, /) -> None: ...

    @property
    def air_temp_c(self) -> float | None:
        """
        Temperatura (bulbo seco) del aire en el nodo [C]; None = sin dato (un
        nodo de superficie toma la del sitio)
        """

    @air_temp_c.setter
    def air_temp_c(self, arg: float | None, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineNetwork:
    """
    Red de mina: abierta a superficie (nodos de superficie) o cerrada
    (sin ellos: presiones relativas al primer nodo).
    """

    def __init__(self) -> None: ...

    @property
    def branches(self) -> list[MineNetworkBranch]:
        """Ramales (MineNetworkBranch)"""

    @branches.setter
    def branches(self, arg: Sequence[MineNetworkBranch], /) -> None: ...

    @property
    def fans(self) -> list[MineNetworkFan]:
        """Ventiladores por curva (MineNetworkFan)"""

    @fans.setter
    def fans(self, arg: Sequence[MineNetworkFan], /) -> None: ...

    @property
    def nodes(self) -> list[MineNetworkNode]:
        """Nodos con presion fija o caudal impuesto (MineNetworkNode)"""

    @nodes.setter
    def nodes(self, arg: Sequence[MineNetworkNode], /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineNetworkSolverParams:
    """Parametros de convergencia del solver de Newton de la red."""

    def __init__(self) -> None: ...

    @property
    def node_tolerance_m3s(self) -> float:
        """max|residuo de la ley de nudos| para converger [m3/s]"""

    @node_tolerance_m3s.setter
    def node_tolerance_m3s(self, arg: float, /) -> None: ...

    @property
    def pressure_tolerance_pa(self) -> float:
        """max|residuo de presion de ramal| para converger [Pa]"""

    @pressure_tolerance_pa.setter
    def pressure_tolerance_pa(self, arg: float, /) -> None: ...

    @property
    def max_iterations(self) -> int:
        """Iteraciones maximas de Newton"""

    @max_iterations.setter
    def max_iterations(self, arg: int, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineBranchResult:
    """Resultado de un ramal de la red de mina (auditable, crudo)."""

    @property
    def branch_id(self) -> str:
        """Identificador del ramal"""

    @property
    def from_node(self) -> str:
        """Nodo de origen"""

    @property
    def to_node(self) -> str:
        """Nodo de destino"""

    @property
    def r_ns2m8(self) -> float:
        """Resistencia del ramal (airway o manual) [Ns2/m8]"""

    @property
    def regulator_r_ns2m8(self) -> float:
        """Regulador declarado [Ns2/m8]"""

    @property
    def q_m3min(self) -> float:
        """Caudal [m3/min]. Signo: + = from->to"""

    @property
    def q_m3s(self) -> float:
        """Caudal [m3/s]. Signo: + = from->to"""

    @property
    def pressure_drop_pa(self) -> float:
        """(R + regulador)*Q*|Q| [Pa] (con signo, crudo)"""

    @property
    def fan_pressure_pa(self) -> float:
        """Presion de ventiladores en sentido from->to [Pa] (fija + curvas)"""

    @property
    def nvp_pa(self) -> float:
        """Presion de ventilacion natural declarada [Pa]"""

    @property
    def fixed_quantity(self) -> bool:
        """Ramal de caudal fijo"""

    @property
    def required_regulator_r_ns2m8(self) -> float:
        """Regulador adicional necesario para el caudal fijo [Ns2/m8]"""

    @property
    def required_booster_pa(self) -> float:
        """
        Presion de refuerzo necesaria para el caudal fijo, en el sentido del
        flujo [Pa]
        """

    @property
    def requires_seal(self) -> bool:
        """
        Caudal fijo 0 contra una diferencia de presion: el ramal requiere un
        sello completo (tapon o puerta cerrada); required_regulator_r_ns2m8 es
        entonces infinito
        """

    @property
    def seal_pressure_pa(self) -> float:
        """
        Diferencia de presion que el sello debe resistir, from->to [Pa]
        (incluye ventiladores y NVP del ramal); 0 sin sello
        """

    @property
    def velocity_mps(self) -> float:
        """Solo si el ramal tiene airway con area [m/s]"""

    @property
    def warnings(self) -> list[str]:
        """DS 024-2016-EM Art. 248 si el area es conocida"""

    @property
    def length_m(self) -> float:
        """Longitud del airway usada [m] (0 sin airway)"""

    @property
    def length_from_nodes(self) -> bool:
        """La longitud se tomo de las coordenadas de los nodos extremos"""

    @property
    def has_elevation(self) -> bool:
        """
        Ambos extremos tienen cota: el ramal lleva la presion natural de su
        columna de aire
        """

    @property
    def rise_m(self) -> float:
        """Desnivel z_to - z_from [m]"""

    @property
    def column_temp_c(self) -> float:
        """Temperatura media del aire de la columna [C]"""

    @property
    def column_density_kg_m3(self) -> float:
        """Densidad media del aire de la columna [kg/m3]"""

    @property
    def gravity_nvp_pa(self) -> float:
        """
        Presion natural calculada de la columna, from->to [Pa]:
        (rho_exterior - rho_columna) g (z_to - z_from); se suma a nvp_pa
        """

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineNaturalLoop:
    """
    Malla fundamental de la red (los nodos de superficie se unen por el aire
    exterior) y su presion de ventilacion natural, en el sentido de su primer
    ramal.
    """

    @property
    def branch_ids(self) -> list[str]:
        """Ramales de la malla, en orden"""

    @property
    def directions(self) -> list[int]:
        """+1: recorrido from->to; -1: en contra"""

    @property
    def through_surface(self) -> bool:
        """La malla se cierra por el aire exterior (entre nodos de superficie)"""

    @property
    def gravity_nvp_pa(self) -> float:
        """Suma de las presiones naturales calculadas [Pa]"""

    @property
    def nvp_pa(self) -> float:
        """Presion natural total de la malla (calculada + declarada) [Pa]"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineNodeResult:
    """Resultado de un nodo de la red de mina."""

    @property
    def node_id(self) -> str:
        """Identificador del nodo"""

    @property
    def pressure_pa(self) -> float:
        """Presion estatica manometrica [Pa] (relativa a superficie)"""

    @property
    def fixed_pressure(self) -> bool:
        """Presion fija: nodo de superficie o referencia de una red cerrada"""

    @property
    def inflow_m3min(self) -> float:
        """
        Caudal que entra desde fuera [m3/min]: el impuesto, o el tomado de la
        atmosfera en un nodo de presion fija (- = expulsado)
        """

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineFanResult:
    """Punto de operacion de un ventilador en la red de mina."""

    @property
    def fan_id(self) -> str:
        """Identificador del ventilador"""

    @property
    def branch_id(self) -> str:
        """Ramal donde esta instalado"""

    @property
    def q_m3min(self) -> float:
        """Caudal por unidad [m3/min]"""

    @property
    def pressure_pa(self) -> float:
        """Presion por unidad a densidad de sitio [Pa]"""

    @property
    def air_density_kg_m3(self) -> float:
        """Rho de sitio usada (ec. 10.28)"""

    @property
    def density_factor(self) -> float:
        """rho_sitio / rated_density aplicado a la curva"""

    @property
    def in_curve_range(self) -> bool:
        """El caudal por unidad cayo dentro del catalogo"""

    @property
    def speed_ratio(self) -> float:
        """Velocidad N / N_catalogo"""

    @property
    def air_power_kw(self) -> float:
        """Potencia de aire, presion total x caudal, todas las unidades [kW]"""

    @property
    def efficiency(self) -> float | None:
        """
        Eficiencia en el punto de operacion (base de la curva); None = sin dato
        """

    @property
    def shaft_power_kw(self) -> float | None:
        """
        Potencia al eje, todas las unidades [kW]; None = sin dato (ver power_note)
        """

    @property
    def input_power_kw(self) -> float | None:
        """
        Potencia electrica de entrada, todas las unidades [kW]; None = sin dato
        """

    @property
    def power_note(self) -> str:
        """Por que faltan las potencias (vacio si estan)"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineNetworkResult:
    """Resultado del balance de Newton (gradiente global) de la red de mina."""

    @property
    def branches(self) -> list[MineBranchResult]:
        """Balance por ramal (MineBranchResult), en el orden de entrada"""

    @property
    def nodes(self) -> list[MineNodeResult]:
        """Presiones por nodo (MineNodeResult), en orden de nombre"""

    @property
    def fans(self) -> list[MineFanResult]:
        """
        Punto de operacion por ventilador (MineFanResult), en el orden de entrada
        """

    @property
    def converged(self) -> bool:
        """Convergencia: ambos residuos dentro de sus tolerancias"""

    @property
    def iterations(self) -> int:
        """Iteraciones de Newton ejecutadas"""

    @property
    def max_node_residual_m3s(self) -> float:
        """Maximo |residuo de la ley de nudos| al terminar [m3/s]"""

    @property
    def max_pressure_residual_pa(self) -> float:
        """Maximo |residuo de presion de ramal| al terminar [Pa]"""

    @property
    def node_count(self) -> int:
        """Numero de nodos"""

    @property
    def branch_count(self) -> int:
        """Numero de ramales"""

    @property
    def warnings(self) -> list[str]:
        """
        Advertencias (no convergencia, ventiladores fuera de catalogo, Art. 248)
        """

    @property
    def biblio_ref(self) -> str:
        """Referencias del metodo"""

    @property
    def natural_loops(self) -> list[MineNaturalLoop]:
        """Con cotas: mallas fundamentales y su presion natural (MineNaturalLoop)"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineNetworkSolver:
    """
    Solver de Newton de redes de mina (gradiente global sobre presiones
    nodales, factorizacion LDLT dispersa). Redes abiertas o cerradas,
    ventiladores por curva, caudales fijos. No reemplaza a NetworkSolver.
    """

    @staticmethod
    def solve(network: MineNetwork, atm: AtmosphericParams, params: MineNetworkSolverParams = ...) -> MineNetworkResult:
        """
        Resuelve la red por Newton (gradiente global).
        Lanza ValueError si la red esta vacia, no es conexa, tiene una parte
        sin presion de referencia o hay datos fuera de dominio. La no
        convergencia se informa en el resultado, nunca como excepcion.
        """

    @staticmethod
    def from_definition(definition: NetworkDefinition) -> MineNetwork:
        """
        Convierte una NetworkDefinition (red cerrada de Hardy Cross) en una
        MineNetwork con los mismos ramales, resistencias y presiones fijas.
        """

class MinePreparedNetwork:
    """
    Red de mina preparada para muchas resoluciones con otras resistencias,
    reguladores, caudales fijos o caudales impuestos (planificacion de
    regulacion, barridos de escenarios). Cada solve() da, bit a bit, lo que
    MineNetworkSolver.solve da para la red modificada; mientras los nodos y
    ramales libres no cambian reutiliza el orden de eliminacion, el patron de
    la matriz nodal y su factorizacion simbolica. No compartir entre hilos.
    """

    def __init__(self, network: MineNetwork, atm: AtmosphericParams, params: MineNetworkSolverParams = ...) -> None:
        """
        Valida y resuelve la red una vez (ValueError como MineNetworkSolver.solve).
        """

    def set_r_manual(self, branch_id: str, r_ns2m8: float) -> None:
        """Cambia la R manual de un ramal sin airway [Ns2/m8] (> 0)."""

    def set_regulator(self, branch_id: str, regulator_r_ns2m8: float) -> None:
        """Cambia el regulador de un ramal [Ns2/m8] (>= 0)."""

    def set_fixed_q(self, branch_id: str, fixed_q_m3min: float | None) -> None:
        """Fija el caudal de un ramal [m3/min] (con signo), o lo libera con None."""

    def set_inflow(self, node_id: str, inflow_m3min: float) -> None:
        """Cambia el caudal impuesto en un nodo que no es de superficie [m3/min]."""

    def set_fan_speed(self, fan_id: str, speed_ratio: float) -> None:
        """Cambia la velocidad N / N_catalogo de un ventilador por curva (> 0)."""

    @property
    def network(self) -> MineNetwork:
        """La red con los cambios hechos hasta ahora (copia)."""

    def solve(self) -> MineNetworkResult:
        """Resuelve la red con los cambios hechos (MineNetworkResult)."""

class MineFanSpeed:
    """Velocidad de un ventilador durante un periodo de operacion."""

    def __init__(self) -> None: ...

    @property
    def fan_id(self) -> str:
        """Ventilador por curva de la red"""

    @fan_id.setter
    def fan_id(self, arg: str, /) -> None: ...

    @property
    def speed_ratio(self) -> float:
        """Velocidad N / N_catalogo (> 0)"""

    @speed_ratio.setter
    def speed_ratio(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineOperatingPeriod:
    """
    Periodo de operacion del ano: sus horas y los ventiladores que gira a otra
    velocidad que la declarada en la red.
    """

    def __init__(self) -> None: ...

    @property
    def name(self) -> str:
        """Nombre del periodo"""

    @name.setter
    def name(self, arg: str, /) -> None: ...

    @property
    def hours_per_year(self) -> float:
        """Horas al ano del periodo [h/ano] (>= 0)"""

    @hours_per_year.setter
    def hours_per_year(self, arg: float, /) -> None: ...

    @property
    def speeds(self) -> list[MineFanSpeed]:
        """Velocidades del periodo (MineFanSpeed); los demas, la de la red"""

    @speeds.setter
    def speeds(self, arg: Sequence[MineFanSpeed], /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineEnergyParams:
    """
    Periodos de operacion, precio de la energia y factor de emision. De
    economics se leen energy_cost_per_kwh y, sin periodos, operating_hours.
    """

    def __init__(self) -> None: ...

    @property
    def periods(self) -> list[MineOperatingPeriod]:
        """
        Periodos (MineOperatingPeriod); vacio = un ano de economics.operating_hours
        """

    @periods.setter
    def periods(self, arg: Sequence[MineOperatingPeriod], /) -> None: ...

    @property
    def economics(self) -> EconomicParams:
        """EconomicParams: precio por kWh (y horas sin periodos)"""

    @economics.setter
    def economics(self, arg: EconomicParams, /) -> None: ...

    @property
    def co2_kg_per_kwh(self) -> float | None:
        """Factor de emision [kg CO2/kWh] (>= 0); None = sin emisiones"""

    @co2_kg_per_kwh.setter
    def co2_kg_per_kwh(self, arg: float | None, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineAuditFan:
    """Potencias de un ventilador [kW]."""

    @property
    def fan_id(self) -> str:
        """Identificador del ventilador"""

    @property
    def branch_id(self) -> str:
        """Ramal donde esta instalado"""

    @property
    def air_power_kw(self) -> float:
        """Potencia de aire p Q [kW]"""

    @property
    def shaft_power_kw(self) -> float | None:
        """Potencia al eje [kW]; None = sin dato"""

    @property
    def input_power_kw(self) -> float | None:
        """Potencia electrica [kW]; None = sin dato"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineAuditBranch:
    """
    Terminos de potencia de un ramal [kW]. control_kw: lo que un caudal fijo
    necesita fuera de su ley (> 0 regulador requerido, < 0 refuerzo requerido).
    """

    @property
    def branch_id(self) -> str:
        """Identificador del ramal"""

    @property
    def q_m3s(self) -> float:
        """Caudal con signo [m3/s]"""

    @property
    def friction_kw(self) -> float:
        """Perdida por friccion R|Q|^3 [kW]"""

    @property
    def regulator_kw(self) -> float:
        """Perdida en el regulador declarado [kW]"""

    @property
    def curve_fans_kw(self) -> float:
        """Potencia de los ventiladores por curva, p Q [kW]"""

    @property
    def fixed_fan_kw(self) -> float:
        """Potencia del ventilador de presion fija, p Q [kW]"""

    @property
    def nvp_kw(self) -> float:
        """Potencia de la ventilacion natural [kW]"""

    @property
    def control_kw(self) -> float:
        """Regulacion del caudal fijo [kW] (> 0 regulador, < 0 refuerzo)"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineAuditNode:
    """
    Nodo que intercambia aire con el exterior (superficie o caudal impuesto):
    power_kw = p x caudal entrante, la potencia que el intercambio aporta.
    """

    @property
    def node_id(self) -> str:
        """Identificador del nodo"""

    @property
    def pressure_pa(self) -> float:
        """Presion manometrica [Pa]"""

    @property
    def inflow_m3s(self) -> float:
        """Caudal entrante [m3/s] (< 0 sale)"""

    @property
    def power_kw(self) -> float:
        """p x caudal entrante [kW]"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineEnergyAudit:
    """
    Auditoria de la potencia de aire de un balance: donde va la potencia de
    los ventiladores, y el cierre de la identidad de energia de la red.
    """

    @property
    def fans(self) -> list[MineAuditFan]:
        """Por ventilador (MineAuditFan)"""

    @property
    def branches(self) -> list[MineAuditBranch]:
        """Por ramal (MineAuditBranch)"""

    @property
    def nodes(self) -> list[MineAuditNode]:
        """Nodos de intercambio (MineAuditNode)"""

    @property
    def curve_fans_kw(self) -> float:
        """Entrada: ventiladores por curva [kW]"""

    @property
    def fixed_fans_kw(self) -> float:
        """Entrada: ventiladores de presion fija [kW]"""

    @property
    def nvp_kw(self) -> float:
        """Entrada: ventilacion natural [kW]"""

    @property
    def nodes_kw(self) -> float:
        """Entrada: p x caudal de los nodos de intercambio [kW]"""

    @property
    def boosters_kw(self) -> float:
        """Entrada: refuerzos requeridos por caudales fijos [kW]"""

    @property
    def input_kw(self) -> float:
        """Potencia aportada total [kW]"""

    @property
    def friction_kw(self) -> float:
        """Perdida: friccion [kW]"""

    @property
    def regulators_kw(self) -> float:
        """Perdida: reguladores declarados [kW]"""

    @property
    def required_regulators_kw(self) -> float:
        """Perdida: reguladores requeridos por caudales fijos [kW]"""

    @property
    def loss_kw(self) -> float:
        """Potencia perdida total [kW]"""

    @property
    def closure_error_kw(self) -> float:
        """Error de cierre, aportada - perdida [kW]"""

    @property
    def closure_relative(self) -> float:
        """|error| / max(aportada, perdida)"""

    @property
    def closure_tolerance_kw(self) -> float:
        """Cota del error permitida por las tolerancias del solver [kW]"""

    @property
    def closed(self) -> bool:
        """Balance convergido y |error| dentro de la cota"""

    @property
    def fans_air_power_kw(self) -> float:
        """Potencia de aire de los ventiladores por curva [kW]"""

    @property
    def fans_shaft_power_kw(self) -> float | None:
        """Potencia al eje total [kW]; None si algun ventilador no tiene dato"""

    @property
    def fans_input_power_kw(self) -> float | None:
        """Potencia electrica total [kW]; None si algun ventilador no tiene dato"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias y notas"""

    @property
    def biblio_ref(self) -> str:
        """Metodo y fuentes"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineFanPeriodEnergy:
    """Energia de un ventilador en un periodo."""

    @property
    def fan_id(self) -> str:
        """Identificador del ventilador"""

    @property
    def speed_ratio(self) -> float:
        """Velocidad N / N_catalogo"""

    @property
    def input_power_kw(self) -> float | None:
        """Potencia electrica [kW]; None = sin dato"""

    @property
    def energy_kwh(self) -> float | None:
        """Energia [kWh/ano]"""

    @property
    def cost(self) -> float | None:
        """Costo [moneda/ano]"""

    @property
    def co2_kg(self) -> float | None:
        """Emisiones [kg CO2/ano]"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MinePeriodEnergy:
    """Energia de los ventiladores en un periodo."""

    @property
    def name(self) -> str:
        """Nombre del periodo"""

    @property
    def hours_per_year(self) -> float:
        """Horas al ano [h]"""

    @property
    def converged(self) -> bool:
        """El balance del periodo convergio"""

    @property
    def fans(self) -> list[MineFanPeriodEnergy]:
        """Por ventilador (MineFanPeriodEnergy)"""

    @property
    def energy_kwh(self) -> float | None:
        """Energia del periodo [kWh/ano]; None si algun ventilador no tiene dato"""

    @property
    def cost(self) -> float | None:
        """Costo [moneda/ano]"""

    @property
    def co2_kg(self) -> float | None:
        """Emisiones [kg CO2/ano]"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineFanAnnualEnergy:
    """Energia anual de un ventilador."""

    @property
    def fan_id(self) -> str:
        """Identificador del ventilador"""

    @property
    def energy_kwh(self) -> float | None:
        """Energia [kWh/ano]"""

    @property
    def cost(self) -> float | None:
        """Costo [moneda/ano]"""

    @property
    def co2_kg(self) -> float | None:
        """Emisiones [kg CO2/ano]"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineAnnualEnergy:
    """Energia, costo y emisiones anuales de los ventiladores."""

    @property
    def periods(self) -> list[MinePeriodEnergy]:
        """Por periodo (MinePeriodEnergy)"""

    @property
    def fans(self) -> list[MineFanAnnualEnergy]:
        """Por ventilador (MineFanAnnualEnergy)"""

    @property
    def hours_per_year(self) -> float:
        """Horas de los periodos [h]"""

    @property
    def price_per_kwh(self) -> float:
        """Precio de la energia [/kWh]"""

    @property
    def energy_kwh(self) -> float | None:
        """Energia total [kWh/ano]; None si algun ventilador no tiene dato"""

    @property
    def cost(self) -> float | None:
        """Costo total [moneda/ano]"""

    @property
    def co2_kg(self) -> float | None:
        """Emisiones totales [kg CO2/ano]"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias y notas"""

    @property
    def biblio_ref(self) -> str:
        """Metodo y fuentes"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineEnergyCalculator:
    """
    Energia de los ventiladores de una red de mina: auditoria de la potencia
    de aire de un balance y energia, costo y emisiones anuales.
    """

    @staticmethod
    def audit(network: MineNetwork, result: MineNetworkResult, params: MineNetworkSolverParams = ...) -> MineEnergyAudit:
        """
        Auditoria de la potencia de aire del balance `result` de `network`,
        con el cierre de la identidad de energia frente a las tolerancias `params`.
        """

    @staticmethod
    def annual(network: MineNetwork, atm: AtmosphericParams, energy: MineEnergyParams, params: MineNetworkSolverParams = ...) -> MineAnnualEnergy:
        """
        Energia anual de los ventiladores por curva: un balance por periodo a
        sus velocidades; precio y emisiones por kWh.
        """

class OfficialRequirementInput:
    """
    Datos de la mina para el caudal requerido del Anexo 38 (DS 024-2016-EM,
    modificado por DS 023-2017-EM), declarados una vez para toda la mina.
    Con equipos con motor petrolero: QTo = QT1 + QFu, QT1 = QTr + QMa + QTe + QEq.
    Sin ellos (diesel_equipment = False): QT1 = QTr + QMa + QTe y se toma el mayor
    de QTo y QEx = A x V x N.
    """

    def __init__(self) -> None: ...

    @property
    def altitude_masl(self) -> float:
        """Altitud de las labores [msnm]: paso F del Art. 247 (>= 0)"""

    @altitude_masl.setter
    def altitude_masl(self, arg: float, /) -> None: ...

    @property
    def workers_largest_shift(self) -> int:
        """N: trabajadores de la guardia mas numerosa (> 0)"""

    @workers_largest_shift.setter
    def workers_largest_shift(self, arg: int, /) -> None: ...

    @property
    def production_t_per_shift(self) -> float:
        """T: produccion por guardia [t metricas humedas] (>= 0)"""

    @production_t_per_shift.setter
    def production_t_per_shift(self, arg: float, /) -> None: ...

    @property
    def timber_consumption_pct(self) -> float:
        """Consumo de madera [%] (0-100): factor de produccion u"""

    @timber_consumption_pct.setter
    def timber_consumption_pct(self, arg: float, /) -> None: ...

    @property
    def dry_bulb_temp_c(self) -> float:
        """Temperatura seca de los niveles calurosos [C]: velocidad Vm"""

    @dry_bulb_temp_c.setter
    def dry_bulb_temp_c(self, arg: float, /) -> None: ...

    @property
    def hot_levels(self) -> int:
        """N: niveles con temperatura mayor a 23 C (>= 0)"""

    @hot_levels.setter
    def hot_levels(self, arg: int, /) -> None: ...

    @property
    def mean_area_m2(self) -> float:
        """A: area promedio de las labores [m2] (> 0 si QTe o QEx la usan)"""

    @mean_area_m2.setter
    def mean_area_m2(self, arg: float, /) -> None: ...

    @property
    def diesel_equipment(self) -> bool:
        """La operacion usa equipos con motor petrolero (QEq); si no, QEx"""

    @diesel_equipment.setter
    def diesel_equipment(self, arg: bool, /) -> None: ...

    @property
    def equipment(self) -> list[DieselEquipment]:
        """
        Flota diesel (DieselEquipment: name, horsepower, availability = Dm,
        utilization = Fu como fracciones); obligatoria con diesel_equipment
        """

    @equipment.setter
    def equipment(self, arg: Sequence[DieselEquipment], /) -> None: ...

    @property
    def blasting_levels(self) -> int:
        """Sin equipos diesel: niveles en los que se realizan voladuras (>= 0)"""

    @blasting_levels.setter
    def blasting_levels(self, arg: int, /) -> None: ...

    @property
    def anfo(self) -> bool:
        """Sin equipos diesel: se usa ANFO (V = 25 m/min en vez de 20)"""

    @anfo.setter
    def anfo(self, arg: bool, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class OfficialTermInput:
    """Dato de un termino del Anexo 38, con su simbolo."""

    @property
    def symbol(self) -> str:
        """Simbolo del anexo (F, N, T, u, Vm, ...)"""

    @property
    def name(self) -> str:
        """Descripcion"""

    @property
    def value(self) -> float:
        """Valor"""

    @property
    def unit(self) -> str:
        """Unidad"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class OfficialRequirementTerm:
    """Termino del calculo del Anexo 38: datos, formula, valor y articulo."""

    @property
    def symbol(self) -> str:
        """Simbolo (QTr, QMa, QTe, QEq, QT1, QFu, QTo, QEx)"""

    @property
    def name(self) -> str:
        """Descripcion del termino"""

    @property
    def formula(self) -> str:
        """Formula del anexo"""

    @property
    def substitution(self) -> str:
        """Formula con las cifras y el resultado"""

    @property
    def inputs(self) -> list[OfficialTermInput]:
        """Datos del termino (OfficialTermInput)"""

    @property
    def q_m3min(self) -> float:
        """Caudal del termino [m3/min] (sin redondeo)"""

    @property
    def regulation_ref(self) -> str:
        """Texto normativo en que se apoya"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class OfficialMachineTerm:
    """QEq de un equipo: 3 x HP x Dm x Fu."""

    @property
    def name(self) -> str:
        """Nombre del equipo"""

    @property
    def horsepower(self) -> float:
        """Potencia efectiva [HP]"""

    @property
    def availability(self) -> float:
        """Dm: disponibilidad mecanica [fraccion]"""

    @property
    def utilization(self) -> float:
        """Fu: factor de utilizacion [fraccion]"""

    @property
    def q_m3min(self) -> float:
        """Caudal del equipo [m3/min]"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class OfficialRequirementResult:
    """Caudal requerido de la mina segun el Anexo 38, termino a termino."""

    @property
    def terms(self) -> list[OfficialRequirementTerm]:
        """
        Terminos en el orden del anexo: QTr, QMa, QTe, [QEq,] QT1, QFu, QTo, [QEx]
        """

    @property
    def machines(self) -> list[OfficialMachineTerm]:
        """QEq de cada equipo (OfficialMachineTerm)"""

    @property
    def diesel_equipment(self) -> bool:
        """Operacion con equipos diesel"""

    @property
    def q_t1_m3min(self) -> float:
        """QT1 [m3/min]"""

    @property
    def q_fu_m3min(self) -> float:
        """QFu = 15 % de QT1 [m3/min]"""

    @property
    def q_to_m3min(self) -> float:
        """QTo = QT1 + QFu [m3/min]"""

    @property
    def q_ex_m3min(self) -> float:
        """QEx [m3/min] (0 con equipos diesel)"""

    @property
    def governing_term(self) -> str:
        """Termino que fija el requerimiento"""

    @property
    def q_required_m3min(self) -> float:
        """Caudal requerido de la mina [m3/min] (sin redondeo)"""

    @property
    def q_required_m3s(self) -> float:
        """Caudal requerido [m3/s]"""

    @property
    def q_required_cfm(self) -> float:
        """Caudal requerido [CFM]"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias del calculo"""

    @property
    def regulation_ref(self) -> str:
        """Referencia normativa"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class OfficialCoverageResult:
    """
    Caudal total medido de la mina frente al requerido del Anexo 38 (Art. 252).
    """

    @property
    def q_required_m3min(self) -> float:
        """Requerido segun el anexo [m3/min]"""

    @property
    def q_measured_m3min(self) -> float:
        """Total medido [m3/min]"""

    @property
    def coverage_ratio(self) -> float:
        """Medido / requerido"""

    @property
    def deficit_m3min(self) -> float:
        """Deficit [m3/min] redondeado hacia arriba (0 si cubre)"""

    @property
    def compliant(self) -> bool:
        """Cumple: medido >= requerido"""

    @property
    def regulation_ref(self) -> str:
        """Referencia normativa"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

def calculate_official_requirement(input: OfficialRequirementInput) -> OfficialRequirementResult:
    """
    Caudal requerido de la mina segun el Anexo 38 del DS 024-2016-EM (mod. DS
    023-2017-EM): cada termino con sus datos, formula, articulo y valor, y el total
    en m3/min, m3/s y cfm. Lecturas tomadas donde las tablas del anexo dejan huecos:
    consumo de madera entre 40 y 41 % usa la fila 41-70 (u = 1.00); temperatura seca
    sobre 29 C conserva Vm = 30 m/min con advertencia. Sin redondeo.
    Validez: el requerimiento global de una mina subterranea peruana, tal como lo
    define el anexo; no es la demanda por labor (VentilationGovernor) ni corrige por
    densidad mas alla del paso de altitud del Art. 247.
    """

def evaluate_official_coverage(q_measured_total_m3min: float, requirement: OfficialRequirementResult) -> OfficialCoverageResult:
    """
    Evalua el caudal total medido de la mina frente al requerido del Anexo 38
    (Art. 252): cobertura, deficit (redondeado hacia arriba) y cumplimiento.
    """

class ContaminantSource:
    """
    Emision de contaminante en un nodo o en el extremo de entrada (segun el
    flujo) de un ramal: exactamente uno de node_id y branch_id. Caudal de gas
    [m3/s] o caudal masico [kg/s] con la densidad del gas (solo uno > 0). El
    transitorio la libera en [start_s, start_s + duration_s] (duration_s 0:
    hasta el final); el regimen permanente la toma siempre activa.
    """

    def __init__(self) -> None: ...

    @property
    def source_id(self) -> str:
        """Identificador de la fuente"""

    @source_id.setter
    def source_id(self, arg: str, /) -> None: ...

    @property
    def node_id(self) -> str:
        """Nodo de la emision ('' = en un ramal)"""

    @node_id.setter
    def node_id(self, arg: str, /) -> None: ...

    @property
    def branch_id(self) -> str:
        """Ramal de la emision, en su extremo de entrada ('' = en un nodo)"""

    @branch_id.setter
    def branch_id(self, arg: str, /) -> None: ...

    @property
    def gas_m3s(self) -> float:
        """Caudal de gas [m3/s] (>= 0)"""

    @gas_m3s.setter
    def gas_m3s(self, arg: float, /) -> None: ...

    @property
    def mass_kg_s(self) -> float:
        """Caudal masico de gas [kg/s] (>= 0)"""

    @mass_kg_s.setter
    def mass_kg_s(self, arg: float, /) -> None: ...

    @property
    def gas_density_kg_m3(self) -> float:
        """Densidad del gas [kg/m3] (> 0 con caudal masico)"""

    @gas_density_kg_m3.setter
    def gas_density_kg_m3(self, arg: float, /) -> None: ...

    @property
    def start_s(self) -> float:
        """Inicio de la emision [s] (>= 0)"""

    @start_s.setter
    def start_s(self, arg: float, /) -> None: ...

    @property
    def duration_s(self) -> float:
        """Duracion de la emision [s] (>= 0; 0 = hasta el final)"""

    @duration_s.setter
    def duration_s(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class BranchVolume:
    """Volumen de aire declarado de un ramal [m3] (reemplaza A*L del airway)."""

    def __init__(self) -> None: ...

    @property
    def branch_id(self) -> str:
        """Identificador del ramal"""

    @branch_id.setter
    def branch_id(self, arg: str, /) -> None: ...

    @property
    def volume_m3(self) -> float:
        """Volumen [m3] (>= 0)"""

    @volume_m3.setter
    def volume_m3(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MixingVolume:
    """
    Volumen de mezcla perfecta en un nodo (frente ventilado por ducto, tajeo) [m3].
    """

    def __init__(self) -> None: ...

    @property
    def node_id(self) -> str:
        """Nodo del volumen"""

    @node_id.setter
    def node_id(self, arg: str, /) -> None: ...

    @property
    def volume_m3(self) -> float:
        """Volumen [m3] (> 0)"""

    @volume_m3.setter
    def volume_m3(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class BlastRelease:
    """
    Voladura: el gas de la carga (rendimiento CO o NOx por kg del explosivo,
    calculate_blasting_flow_detailed) liberado de golpe en el volumen de mezcla
    del nodo en time_s; sin MixingVolume en el nodo, el volumen es
    face_area_m2 * face_length_m de los datos de tronadura.
    """

    def __init__(self) -> None: ...

    @property
    def blast_id(self) -> str:
        """Identificador de la voladura"""

    @blast_id.setter
    def blast_id(self, arg: str, /) -> None: ...

    @property
    def node_id(self) -> str:
        """Nodo del frente"""

    @node_id.setter
    def node_id(self, arg: str, /) -> None: ...

    @property
    def time_s(self) -> float:
        """Momento de la voladura [s] (>= 0)"""

    @time_s.setter
    def time_s(self, arg: float, /) -> None: ...

    @property
    def blasting_params(self) -> BlastingParams:
        """Datos de tronadura (BlastingParams)"""

    @blasting_params.setter
    def blasting_params(self, arg: BlastingParams, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class TransportModel:
    """
    Que se transporta: gas, norma (limite y cita), limite declarado opcional,
    fuentes, volumenes de ramal, volumenes de mezcla, voladuras y nodos
    monitoreados (series de tiempo).
    """

    def __init__(self) -> None: ...

    @property
    def gas(self) -> GasType:
        """Gas transportado (GasType; O2 no)"""

    @gas.setter
    def gas(self, arg: GasType, /) -> None: ...

    @property
    def standard(self) -> RegulatoryStandard:
        """Norma de los limites (RegulatoryStandard)"""

    @standard.setter
    def standard(self, arg: RegulatoryStandard, /) -> None: ...

    @property
    def limit_ppm(self) -> float:
        """
        Limite de reingreso [ppm]; 0 = el de la norma (TWA, si no techo, si no STEL)
        """

    @limit_ppm.setter
    def limit_ppm(self, arg: float, /) -> None: ...

    @property
    def sources(self) -> list[ContaminantSource]:
        """Fuentes (ContaminantSource)"""

    @sources.setter
    def sources(self, arg: Sequence[ContaminantSource], /) -> None: ...

    @property
    def volumes(self) -> list[BranchVolume]:
        """Volumenes declarados (BranchVolume)"""

    @volumes.setter
    def volumes(self, arg: Sequence[BranchVolume], /) -> None: ...

    @property
    def mixing_volumes(self) -> list[MixingVolume]:
        """Volumenes de mezcla perfecta (MixingVolume)"""

    @mixing_volumes.setter
    def mixing_volumes(self, arg: Sequence[MixingVolume], /) -> None: ...

    @property
    def blasts(self) -> list[BlastRelease]:
        """Voladuras (BlastRelease)"""

    @blasts.setter
    def blasts(self, arg: Sequence[BlastRelease], /) -> None: ...

    @property
    def monitor_nodes(self) -> list[str]:
        """Nodos con serie de tiempo ([] = los de voladuras y fuentes)"""

    @monitor_nodes.setter
    def monitor_nodes(self, arg: Sequence[str], /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class TransportParams:
    """Parametros del transporte de contaminantes."""

    def __init__(self) -> None: ...

    @property
    def zero_flow_m3s(self) -> float:
        """|Q| hasta el cual un ramal no transporta [m3/s]"""

    @zero_flow_m3s.setter
    def zero_flow_m3s(self, arg: float, /) -> None: ...

    @property
    def duration_s(self) -> float:
        """Duracion del transitorio [s] (> 0)"""

    @duration_s.setter
    def duration_s(self, arg: float, /) -> None: ...

    @property
    def output_step_s(self) -> float:
        """
        Paso entre muestras [s] (> 0); el paso interno lo divide si un ramal de
        recirculacion tiene menor tiempo de viaje
        """

    @output_step_s.setter
    def output_step_s(self, arg: float, /) -> None: ...

    @property
    def arrival_threshold_ppm(self) -> float:
        """Umbral de primera llegada [ppm]"""

    @arrival_threshold_ppm.setter
    def arrival_threshold_ppm(self, arg: float, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class TransportNodeResult:
    """Regimen permanente en un nodo."""

    @property
    def node_id(self) -> str:
        """Identificador del nodo"""

    @property
    def atmosphere(self) -> bool:
        """Nodo de presion fija (superficie): el aire que llega sale de la red"""

    @property
    def throughflow_m3s(self) -> float:
        """Aire que pasa por el nodo [m3/s]"""

    @property
    def concentration_ppm(self) -> float:
        """Concentracion de mezcla [ppm] (superficie: la del aire que llega)"""

    @property
    def air_age_s(self) -> float:
        """Edad media del aire desde su entrada [s]"""

    @property
    def intake_share(self) -> list[float]:
        """Fraccion del aire de cada toma (SteadyTransportResult.intakes)"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class TransportBranchResult:
    """Regimen permanente en un ramal."""

    @property
    def branch_id(self) -> str:
        """Identificador del ramal"""

    @property
    def from_node(self) -> str:
        """Nodo de origen"""

    @property
    def to_node(self) -> str:
        """Nodo de destino"""

    @property
    def q_m3s(self) -> float:
        """Caudal del balance [m3/s] (con signo)"""

    @property
    def volume_m3(self) -> float:
        """Volumen: declarado, si no A*L del airway, si no 0 [m3]"""

    @property
    def travel_time_s(self) -> float:
        """Tiempo de viaje V/|Q| [s] (0 sin caudal)"""

    @property
    def concentration_ppm(self) -> float:
        """Concentracion del aire del ramal, con su propia fuente [ppm]"""

    @property
    def air_age_out_s(self) -> float:
        """Edad del aire a la salida del ramal [s]"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class SteadyTransportResult:
    """
    Regimen permanente: concentraciones, edad del aire y fracciones de toma,
    con el cierre del balance de masa y los residuos de la solucion lineal.
    """

    @property
    def gas(self) -> GasType:
        """Gas transportado"""

    @property
    def limit_ppm(self) -> float:
        """Limite aplicado [ppm]"""

    @property
    def limit_ref(self) -> str:
        """Cita del limite"""

    @property
    def nodes(self) -> list[TransportNodeResult]:
        """Por nodo (TransportNodeResult)"""

    @property
    def branches(self) -> list[TransportBranchResult]:
        """Por ramal (TransportBranchResult)"""

    @property
    def intakes(self) -> list[str]:
        """
        Tomas: ramales que salen de la atmosfera, luego nodos con caudal externo
        """

    @property
    def released_m3s(self) -> float:
        """Gas emitido [m3/s]"""

    @property
    def exhausted_m3s(self) -> float:
        """Gas que sale a la atmosfera y por salidas externas [m3/s]"""

    @property
    def mass_balance_residual_m3s(self) -> float:
        """Emitido - expulsado [m3/s]"""

    @property
    def air_imbalance_m3s(self) -> float:
        """
        Parte del residuo debida al balance de aire: suma de concentracion por
        residuo de nudo del aire [m3/s]
        """

    @property
    def linear_residual(self) -> float:
        """Mayor residuo relativo de los sistemas lineales"""

    @property
    def share_residual(self) -> float:
        """max |suma de fracciones - 1| en nodos con caudal"""

    @property
    def mass_balance_closed(self) -> bool:
        """
        |residuo - air_imbalance_m3s| <= 1e-9 (1 + emitido): el transporte no
        pierde gas
        """

    @property
    def warnings(self) -> list[str]:
        """Advertencias"""

    @property
    def biblio_ref(self) -> str:
        """Metodo y referencias"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class TransientNodeResult:
    """Transitorio en un nodo."""

    @property
    def node_id(self) -> str:
        """Identificador del nodo"""

    @property
    def first_arrival_s(self) -> float | None:
        """Primera llegada sobre el umbral [s] (None = nunca)"""

    @property
    def peak_ppm(self) -> float:
        """Concentracion maxima [ppm]"""

    @property
    def peak_time_s(self) -> float:
        """Momento del maximo [s]"""

    @property
    def exceeded_limit(self) -> bool:
        """Supero el limite"""

    @property
    def reentry_s(self) -> float | None:
        """
        Momento en que baja del limite y no vuelve a superarlo [s]; 0 si nunca
        lo supero; None si sigue sobre el limite al final
        """

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class TransientSeries:
    """Serie de tiempo de un nodo monitoreado."""

    @property
    def node_id(self) -> str:
        """Identificador del nodo"""

    @property
    def concentration_ppm(self) -> list[float]:
        """Concentracion en times_s [ppm]"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class TransientTransportResult:
    """
    Transitorio: series de los nodos monitoreados, llegada, maximo y reingreso
    por nodo, con el cierre del balance de masa.
    """

    @property
    def gas(self) -> GasType:
        """Gas transportado"""

    @property
    def limit_ppm(self) -> float:
        """Limite aplicado [ppm]"""

    @property
    def limit_ref(self) -> str:
        """Cita del limite"""

    @property
    def times_s(self) -> list[float]:
        """Tiempos de muestra [s]"""

    @property
    def series(self) -> list[TransientSeries]:
        """Series (TransientSeries)"""

    @property
    def nodes(self) -> list[TransientNodeResult]:
        """Por nodo (TransientNodeResult)"""

    @property
    def released_m3(self) -> float:
        """Gas liberado [m3]"""

    @property
    def exhausted_m3(self) -> float:
        """Gas que salio de la red [m3]"""

    @property
    def stored_m3(self) -> float:
        """Gas en ramales y volumenes de mezcla al final [m3]"""

    @property
    def mass_balance_residual_m3(self) -> float:
        """Liberado - salido - almacenado [m3]"""

    @property
    def air_imbalance_m3(self) -> float:
        """
        Parte del residuo debida al balance de aire (concentracion por residuo de
        nudo del aire, integrada) [m3]
        """

    @property
    def mass_balance_closed(self) -> bool:
        """
        |residuo - air_imbalance_m3| <= 1e-9 (1 + liberado): el transporte no
        pierde gas
        """

    @property
    def steps(self) -> int:
        """Pasos internos"""

    @property
    def internal_step_s(self) -> float:
        """Paso interno [s]"""

    @property
    def max_parcels(self) -> int:
        """Mayor numero de parcelas en un ramal al final"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias"""

    @property
    def biblio_ref(self) -> str:
        """Metodo y referencias"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class TransportSolver:
    """
    Transporte de contaminantes sobre un balance convergido de la red de mina.
    """

    @staticmethod
    def steady(network: MineNetwork, balance: MineNetworkResult, model: TransportModel, atm: AtmosphericParams = ..., params: TransportParams = ...) -> SteadyTransportResult:
        """
        Regimen permanente con mezcla completa en los nudos: concentraciones, edad
        del aire y fracciones de toma de un mismo sistema lineal disperso (LU),
        exacto con recirculacion; cierre del balance de masa con su residuo. El aire
        que entra desde superficie es limpio; un nodo sin caudal queda limpio.
        ValueError si el balance no convergio, si un circuito cerrado no recibe aire
        fresco o hay datos fuera de dominio.
        """

    @staticmethod
    def transient(network: MineNetwork, balance: MineNetworkResult, model: TransportModel, atm: AtmosphericParams = ..., params: TransportParams = ...) -> TransientTransportResult:
        """
        Transitorio lagrangiano: cada ramal es una fila de parcelas (flujo piston,
        tiempo de viaje exacto V/Q); en los nudos el paso se corta en cada borde de
        parcela, ventana de emision y voladura, y cada pieza se mezcla por separado,
        de modo que la llegada por un camino es la suma de A L / Q sea cual sea el
        paso. Volumenes de mezcla resueltos analiticamente (exp(-Q t / V)); su salida
        se resuelve al paso interno. Sin dispersion axial; caudales constantes. El
        paso interno divide output_step_s hasta no exceder el tiempo de viaje del
        ramal que cierra un lazo de recirculacion. Conserva la masa (residuo en el
        resultado). ValueError si el balance no convergio o hay datos fuera de dominio.
        """

    @staticmethod
    def diesel_source(fleet: DieselFleet, node_id: str, gas: GasType = GasType.CO, atm: AtmosphericParams = ..., simultaneity_factor: float = 0.85, standard: RegulatoryStandard = RegulatoryStandard.DS024_Peru) -> ContaminantSource:
        """
        El escape de una flota diesel como fuente en un nodo: emision de CO o
        NOx (como NO2) de calculate_diesel_flow_detailed como caudal masico, con
        la densidad de gas ideal a la presion y bulbo seco del sitio.
        """

    @staticmethod
    def blast_gas_m3(blasting: BlastingParams, gas: GasType, atm: AtmosphericParams = ..., standard: RegulatoryStandard = RegulatoryStandard.DS024_Peru) -> float:
        """
        Volumen de gas de una voladura [m3] (rendimiento CO o NOx de la carga).
        """

class MineScenario:
    """
    Variante de una red de mina: cambios sobre la red base, aplicados en este
    orden: ramales bloqueados (sellados: salen de la red, con la parte que
    quede sin comunicacion con la superficie, que no lleva aire), ramales
    abiertos (sin caudal fijo ni regulador), ventiladores detenidos (salen;
    el ramal queda abierto con su resistencia), caudales fijos, caudales
    impuestos y velocidades de ventilador; por ultimo, multiplicadores de la
    resistencia compilada de cada ramal.
    """

    def __init__(self) -> None: ...

    @property
    def name(self) -> str:
        """Nombre del escenario"""

    @name.setter
    def name(self, arg: str, /) -> None: ...

    @property
    def r_multipliers(self) -> list[float]:
        """
        Un factor > 0 por ramal de la red base (orden de entrada) sobre su
        resistencia compilada (airway o manual; el regulador no se escala);
        vacio = todos 1
        """

    @r_multipliers.setter
    def r_multipliers(self, arg: Sequence[float], /) -> None: ...

    @property
    def blocked_branches(self) -> list[str]:
        """Ramales bloqueados (sellados: salen de la red)"""

    @blocked_branches.setter
    def blocked_branches(self, arg: Sequence[str], /) -> None: ...

    @property
    def opened_branches(self) -> list[str]:
        """Ramales abiertos (puertas): sin caudal fijo y sin regulador"""

    @opened_branches.setter
    def opened_branches(self, arg: Sequence[str], /) -> None: ...

    @property
    def fans_off(self) -> list[str]:
        """Ventiladores por curva detenidos"""

    @fans_off.setter
    def fans_off(self, arg: Sequence[str], /) -> None: ...

    @property
    def fan_speed_ids(self) -> list[str]:
        """Ventiladores por curva a otra velocidad ..."""

    @fan_speed_ids.setter
    def fan_speed_ids(self, arg: Sequence[str], /) -> None: ...

    @property
    def fan_speed_ratios(self) -> list[float]:
        """... y su velocidad N / N_catalogo (> 0), en el mismo orden"""

    @fan_speed_ratios.setter
    def fan_speed_ratios(self, arg: Sequence[float], /) -> None: ...

    @property
    def fixed_q_branches(self) -> list[str]:
        """Ramales con un caudal fijo nuevo ..."""

    @fixed_q_branches.setter
    def fixed_q_branches(self, arg: Sequence[str], /) -> None: ...

    @property
    def fixed_q_m3min(self) -> list[float]:
        """... y su caudal fijo [m3/min] (con signo), en el mismo orden"""

    @fixed_q_m3min.setter
    def fixed_q_m3min(self, arg: Sequence[float], /) -> None: ...

    @property
    def inflow_nodes(self) -> list[str]:
        """Nodos (no de superficie) con caudal impuesto nuevo ..."""

    @inflow_nodes.setter
    def inflow_nodes(self, arg: Sequence[str], /) -> None: ...

    @property
    def inflow_m3min(self) -> list[float]:
        """... y su caudal impuesto [m3/min] (< 0: salida), en el mismo orden"""

    @inflow_m3min.setter
    def inflow_m3min(self, arg: Sequence[float], /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineBatchParams:
    """Parametros del calculo por lotes."""

    def __init__(self) -> None: ...

    @property
    def threads(self) -> int:
        """Hilos de trabajo (0 = uno por hilo del equipo; <= 1024)"""

    @threads.setter
    def threads(self, arg: int, /) -> None: ...

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineScenarioResult:
    """
    Cifras de una variante sobre la red base: caudal por ramal base (0 si
    salio de la red) y por ventilador base (0 si esta detenido).
    """

    @property
    def name(self) -> str:
        """Nombre del escenario"""

    @property
    def solved(self) -> bool:
        """La variante es una red bien planteada y se resolvio (si no, ver error)"""

    @property
    def error(self) -> str:
        """Error de dominio de la variante cuando no se resolvio"""

    @property
    def converged(self) -> bool:
        """Convergencia: ambos residuos dentro de sus tolerancias"""

    @property
    def iterations(self) -> int:
        """Iteraciones de Newton"""

    @property
    def max_node_residual_m3s(self) -> float:
        """Maximo |residuo de la ley de nudos| [m3/s]"""

    @property
    def max_pressure_residual_pa(self) -> float:
        """Maximo |residuo de presion de ramal| [Pa]"""

    @property
    def q_m3min(self) -> list[float]:
        """Caudal por ramal de la red base [m3/min] (con signo; 0 si salio)"""

    @property
    def removed_branches(self) -> list[str]:
        """Ramales fuera de la red: bloqueados y los que el bloqueo aislo"""

    @property
    def fan_q_m3min(self) -> list[float]:
        """Caudal por unidad de cada ventilador base [m3/min] (0 si detenido)"""

    @property
    def fan_pressure_pa(self) -> list[float]:
        """Presion por unidad de cada ventilador base [Pa] (0 si detenido)"""

    @property
    def warnings(self) -> list[str]:
        """Advertencias de la resolucion"""

    def __getstate__(self) -> tuple: ...

    def __setstate__(self, arg: tuple, /) -> None: ...

class MineScenarioSolver:
    """
    Muchas variantes de una red de mina resueltas por lotes en varios hilos,
    reutilizando por hilo el modelo compilado, el orden de eliminacion y la
    factorizacion simbolica de la red base. Cada variante da, bit a bit, lo
    que da su resolucion en frio (solve), con cualquier numero de hilos.
    """

    @staticmethod
    def solve_batch(network: MineNetwork, atm: AtmosphericParams, scenarios: Sequence[MineScenario], params: MineNetworkSolverParams = ..., batch: MineBatchParams = ...) -> list[MineScenarioResult]:
        """
        Resuelve cada escenario (lista de MineScenarioResult, en orden). Lanza
        ValueError por la red base o un escenario fuera de dominio; una variante
        mal planteada es un resultado con solved = False.
        """

    @staticmethod
    def solve(network: MineNetwork, atm: AtmosphericParams, scenario: MineScenario, params: MineNetworkSolverParams = ...) -> MineNetworkResult:
        """
        Resuelve un escenario en frio: el MineNetworkResult completo de la
        variante (ValueError si la variante esta mal planteada).
        """

    @staticmethod
    def variant(network: MineNetwork, scenario: MineScenario) -> MineNetwork:
        """
        La red variante del escenario (sin los multiplicadores de
        resistencia, que escalan las resistencias compiladas).
        """
