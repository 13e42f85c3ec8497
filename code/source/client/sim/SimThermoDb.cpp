// Thermodynamic database: lookups, Gibbs energies at temperature and pressure, clearing.
#include "sim/SimThermoDb.h"

#include <cmath>
#include <utility>

#include "core/JsonValue.h"
#include "core/Log.h"

// Holds the program's single database and turns the parsed document into fixed-size records that
// answer energy queries. Load clears everything, reads the components first because each species'
// stoichiometry is matched against them, then stores the usable species and finally shifts the
// aqueous energies. Callers resolve a formula to an index with IndexOf and pass it to GibbsEnergy;
// a failed lookup passes through as energy 0 instead of reading outside the array.
SimThermoDb g_simThermoDb;

namespace {
// Text of a value: numbers as their text; nil, absent or anything without text gives "".
String TextOf(const JsonValue* value) {
    String text;
    if (!JsonValue::ToString(value, text))
        text.Clear();
    return text;
}

void Warn(const char* message) {
    LogMessage(kLogWarning, String(message));
}

// Reports the members of a species' stoichiometry that name no listed component: they count 0.
void ReportUnknownComponents(const SimThermoDb& db, const String& formula, const JsonValue* stoichiometry) {
    const JsonMemberMap* members = stoichiometry->Members();
    if (!members)
        return;
    for (const JsonMemberMap::Node& member : *members) {
        bool listed = false;
        for (uint32_t c = 0; c < db.componentCount && !listed; ++c)
            listed = db.componentNames[c].Equals(member.key);
        if (!listed) {
            String message("Thermodynamic database: species \"");
            message.Append(formula);
            message.AppendCString("\" names the component \"");
            message.Append(member.key);
            message.AppendCString("\", which \"components\" does not list; it counts 0");
            LogMessage(kLogWarning, std::move(message));
        }
    }
}
}

void SimThermoDb::Load(const JsonValue& root) {
    Clear();  // records of an earlier load must not survive beyond the new count
    // Must follow Clear, which leaves 0, a valid index; the check for missing water below relies
    // on a negative value.
    waterIndex = -1;

    const JsonValue* components = root.Get("components");
    const uint32_t listed = components->ElementCount();
    // Components past the twentieth are dropped, and species that name them are then reported as
    // naming unlisted ones.
    componentCount = listed < kMaxComponents ? listed : kMaxComponents;
    for (uint32_t c = 0; c < componentCount; ++c)
        componentNames[c] = TextOf(components->GetElement(c));
    phaseNames[kSimPhase_Gas] = "(g)";
    phaseNames[kSimPhase_Aqueous] = "(aq)";

    const JsonValue* list = root.Get("species");
    const uint32_t offered = list->ElementCount();
    int32_t solids = 0;
    // The limit counts stored species, so skipped entries use up no record.
    for (uint32_t i = 0; i < offered && speciesCount < kMaxSpecies; ++i) {
        const JsonValue* item = list->GetElement(i);
        String formula = TextOf(item->Get("formula"));
        String name = TextOf(item->Get("name"));
        const String phaseText = TextOf(item->Get("phase"));

        int32_t phase = kSimPhase_Rejected;
        if (phaseText.EqualsCString("aq") || phaseText.EqualsCString("l")) {
            phase = kSimPhase_Aqueous;
        } else if (phaseText.EqualsCString("g")) {
            // Phases 2 to 7 are open to solids, so six fit; a seventh keeps the rejected phase and
            // is skipped.
            phase = kSimPhase_Gas;
        } else if (phaseText.EqualsCString("s") && solids + kSimPhase_FirstSolid < int32_t(kMaxPhases)) {
            phase = solids + kSimPhase_FirstSolid;
            phaseNames[phase] = formula;
            ++solids;  // even when the species is rejected below
        }
        if (formula.IsEmpty() || name.IsEmpty() || phase == kSimPhase_Rejected)
            continue;

        // Collected in a local array so that a species rejected below leaves its record untouched.
        double coefficients[kMaxComponents] = {};
        double squares = 0.0;
        const JsonValue* stoichiometry = item->Get("stoichiometry");
        for (uint32_t c = 0; c < componentCount; ++c) {
            coefficients[c] = JsonValue::GetDoubleOr(stoichiometry->FindMember(componentNames[c]), 0.0);
            squares += coefficients[c] * coefficients[c];
        }
        if (componentCount > 0)  // without components the one line below says it all
            ReportUnknownComponents(*this, formula, stoichiometry);
        // A species without a non-zero coefficient on a listed component is dropped; the negated
        // test also drops one whose sum is NaN.
        if (!(squares > 0.0))
            continue;

        SimSpeciesRecord& record = species[speciesCount];
        record.phase = phase;
        record.M = JsonValue::GetDoubleOr(item->Find("M"), 0.0);
        record.deltaH = JsonValue::GetDoubleOr(item->Find("deltaH"), 0.0);
        record.deltaG = JsonValue::GetDoubleOr(item->Find("deltaG"), 0.0);
        for (uint32_t c = 0; c < kMaxComponents; ++c)
            record.stoichiometry[c] = coefficients[c];
        if (formula.EqualsCString("H2O"))
            waterIndex = int32_t(speciesCount);
        // The moves come last because the comparison with "H2O" above still needs the formula's
        // text.
        record.formula = std::move(formula);
        record.name = std::move(name);
        ++speciesCount;
    }
    phaseCount = solids + kSimPhase_FirstSolid;

    // Tested before the species count: without components each sum of squares is 0 and nothing is
    // stored, so the next message would hide the real cause.
    if (componentCount == 0) {
        Warn("Thermodynamic database: the document lists no components; no species is stored");
        return;
    }
    if (speciesCount == 0) {
        Warn("Thermodynamic database: the document holds no usable species");
        return;
    }
    if (waterIndex < 0) {
        Warn("Thermodynamic database has no species \"H2O\": aqueous energies stay on the molal scale");
        return;
    }
    // Aqueous species move to the mole-fraction scale of the model: + RT° ln(1/M_w + 1), which
    // is RT° ln 56.5093 for M_w = 0.018015 kg/mol.
    const double correction = kSimRT0 * std::log(1.0 / species[waterIndex].M + 1.0);
    // Water keeps its loaded energy, as do gases and solids. With the molar mass above the shift
    // is about 10001 J/mol; it may be applied only once per load, since it adds to the stored
    // value.
    for (uint32_t i = 0; i < speciesCount; ++i) {
        if (species[i].phase == kSimPhase_Aqueous && int32_t(i) != waterIndex)
            species[i].deltaG += correction;
    }
}

// Since G = H - TS, multiplying by T°/T gives deltaG + (T°/T - 1) deltaH, so no entropy has to be
// stored. At 291.15 K the factor is 1.0240 and 2.4 % of deltaH is added.
double SimThermoDb::GibbsEnergy(uint32_t index, double T, double P) const {
    if (index >= kMaxSpecies)  // a failed lookup
        return 0.0;
    const SimSpeciesRecord& record = species[index];
    // At T = 0 the scale is set to 0, which keeps the result finite at deltaG - deltaH.
    const double scale = T == 0.0 ? 0.0 : 298.15 / T;
    double G = record.deltaG + (scale - 1.0) * record.deltaH;
    // Only gases depend on P, which callers may give as a partial pressure. The term is 0 at
    // 101325 Pa, and uses RT° because G is already scaled by T°/T.
    if (record.phase == kSimPhase_Gas)
        G += kSimRT0 * std::log(P / 101325.0);
    return G;
}

uint32_t SimThermoDb::IndexOf(const String& formula) const {
    for (uint32_t i = 0; i < speciesCount && i < kMaxSpecies; ++i) {
        if (species[i].formula.Equals(formula))
            return i;
    }
    // This value lies above kMaxSpecies, so GibbsEnergy answers 0 for it.
    return kSimNoSpecies;
}

uint32_t SimThermoDb::IndexOf(const char* formula) const {
    for (uint32_t i = 0; i < speciesCount && i < kMaxSpecies; ++i) {
        if (species[i].formula.EqualsCString(formula))
            return i;
    }
    return kSimNoSpecies;
}

void SimThermoDb::Clear() {
    // The test runs before the decrement, so the unsigned index goes from 59 to 0 and stops. All
    // records are cleared, not just those counted.
    for (uint32_t i = kMaxSpecies; i-- > 0;) {
        SimSpeciesRecord& record = species[i];
        record.name.Clear();
        record.formula.Clear();
        record.phase = 0;
        record.M = 0.0;
        for (double& amount : record.stoichiometry)
            amount = 0.0;
        record.deltaH = 0.0;
        record.deltaG = 0.0;
    }
    for (uint32_t i = kMaxPhases; i-- > 0;)
        phaseNames[i].Clear();
    for (uint32_t i = kMaxComponents; i-- > 0;)
        componentNames[i].Clear();
    componentCount = 0;
    phaseCount = 0;
    speciesCount = 0;
    waterIndex = 0;
}
