// JSON reader and writer on a generated 10 MB save file shaped like the tanks and inventory
// databases, side by side with RapidJSON when it is installed.
#include "core/JsonNumberText.h"
#include "core/JsonValue.h"
#include "core/MemoryStream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/JsonNumberBothWays.h"

#if AQUASIM_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace {

// The array's 27 names are used twice by MakeTank: filled through a literal count of 27, then
// looped over whole to build the history. A name added here without raising that count would be
// looked up in "sim.dyn" without ever having been set.
const char* const kDynKeys[] = {"T",   "H2O", "TCA", "TMG", "TNA", "TK",  "TAN", "DIC", "TCL",
                                "TSS", "TPP", "TNO2", "TNO3", "TF", "DSI", "DO",  "N2",  "AOB",
                                "NOB", "PRO", "FAT", "CAR", "DOM", "CCM", "CCA", "HAM", "HAA"};
const char* const kGasKeys[] = {"T", "P", "O2", "CO2"};
// There are 43 names, matching the literal count MakeTank passes to FillNumbers; a larger count
// would read past the end of the array.
const char* const kSpeciesKeys[] = {"H2O", "H", "OH", "CO2", "H2CO3", "HCO3", "CO3", "HSO4", "SO4", "H3PO4",
                                    "H2PO4", "HPO4", "PO4", "HF", "F", "HF2", "K", "KSO4", "H4SiO4",
                                    "H3SiO4", "H2SiO4", "NH3", "NH4", "HNO2", "NO2", "Ca", "CaOH", "CaHCO3",
                                    "CaCO3", "CaSO4", "Mg", "MgOH", "MgHCO3", "MgCO3", "MgSO4", "Na",
                                    "NaHCO3", "NaCO3", "NaSO4", "HumateCOOH", "HumateCOO", "HumatePhOH",
                                    "HumatePhO"};

// An object of simulation numbers under the given keys: amounts over many decades, as a tank's are.
void FillNumbers(JsonValue& object, const char* const* keys, size_t count, std::mt19937_64& random) {
    // The exponent is drawn evenly, not the value, so small and large decades are equally likely.
    // A draw of -2 gives 0.012345678901, and the whole range runs from about 1.2e-9 to about 1235.
    // The long factor keeps even a round exponent from producing a short number text.
    std::uniform_real_distribution<double> decade(-9.0, 3.0);
    for (size_t i = 0; i < count; ++i)
        object.SetDoubleAt(keys[i], std::pow(10.0, decade(random)) * 1.2345678901);
}

// A tank record with its "sim" block and a sampled "history" of the "dyn" numbers.
JsonValue MakeTank(int32_t id, std::mt19937_64& random) {
    JsonValue tank;
    tank.SetObject();
    tank.SetIntAt("id", id);
    tank.SetStringAt("name", String(("Tank " + std::to_string(id)).c_str()));
    JsonValue* dims = tank.GetOrAddObject("dims");
    // The width cycles with the id through 60 to 120 in steps of 10: id 1 gives 70, id 7 gives 60,
    // id 13 gives 120.
    dims->SetDoubleAt("w", 60 + id % 7 * 10);
    dims->SetDoubleAt("h", 40);
    dims->SetDoubleAt("d", 35.5);
    JsonValue* sim = tank.GetOrAddObject("sim");
    // The literal counts must match the lengths of the key arrays. This block must also be filled
    // before the history below, which reads its starting values back from it.
    FillNumbers(*sim->GetOrAddObject("dyn"), kDynKeys, 27, random);
    FillNumbers(*sim->GetOrAddObject("g"), kGasKeys, 4, random);
    FillNumbers(*sim->GetOrAddObject("aq"), kSpeciesKeys, 43, random);
    JsonValue* history = tank.GetOrAddObject("history");
    JsonValue* dyn = history->GetOrAddObject("dyn");
    // The noise is relative: it multiplies the base, with a standard deviation of one percent, so
    // amounts of 1e-8 and of 1000 wobble in the same proportion.
    std::normal_distribution<double> noise(0.0, 0.01);
    // Each key gets three levels of 120 samples, so a tank carries 27 * 3 * 120 = 9720 history
    // numbers. Over 26 tanks that makes 252,720 long-digit doubles, which weigh heavily in the
    // number reading and writing measured below.
    for (const char* key : kDynKeys) {
        JsonValue levels;
        levels.SetArray();
        // Both lookups are dereferenced unchecked, which relies on FillNumbers having set this
        // very key above.
        double base = sim->Get("dyn")->Get(key)->DoubleValue();
        for (int level = 0; level < 3; ++level) {
            JsonValue samples;
            samples.SetArray();
            for (int s = 0; s < 120; ++s)
                samples.AppendDouble(base * (1 + noise(random)));
            levels.AppendMove(samples);
        }
        dyn->Set(key, levels);
    }
    return tank;
}

// An inventory item: ids, a prototype name, a place in a tank and a few flags.
JsonValue MakeItem(int32_t id, std::mt19937_64& random) {
    JsonValue item;
    item.SetObject();
    item.SetIntAt("id", id);
    // Just 40 different names are spread over all items, "fish.tetra.0" to "fish.tetra.39", so the
    // same strings recur many times in the document.
    item.SetStringAt("pid", String(("fish.tetra." + std::to_string(random() % 40)).c_str()));
    item.SetIntAt("tank", static_cast<int32_t>(random() % 40));
    JsonValue pos;
    pos.SetArray();
    // Coordinates are whole thousandths from 0 to 99.999: a draw of 12345 becomes 12.345. Together
    // with the age and sim fields below they give the document short decimals beside the long ones
    // of the tanks.
    for (int i = 0; i < 3; ++i)
        pos.AppendDouble(static_cast<int32_t>(random() % 100000) / 1000.0);
    item.Set("pos", pos);
    item.SetDoubleAt("age", static_cast<int32_t>(random() % 1000000) / 100.0);
    item.SetIntAt("flags", static_cast<int32_t>(random() % 2));
    JsonValue* sim = item.GetOrAddObject("sim");
    sim->SetDoubleAt("stress", static_cast<int32_t>(random() % 1000) / 1000.0);
    sim->SetDoubleAt("mass", static_cast<int32_t>(random() % 100000) / 10000.0);
    sim->SetIntAt("OCOND", static_cast<int32_t>(random() % 3));
    return item;
}

// The generated document and its text as the game writes it (pretty, "id" first), about 10 MB.
struct SaveFile {
    // The write benchmarks serialize this tree and the read benchmarks parse the text below, which
    // was written from it, so both sides work on the same content.
    JsonValue document;
    std::string text;

    SaveFile() {
        // The seed is fixed and one generator is passed through all records in turn, so a build
        // makes the same document on every run. Adding or removing a draw anywhere shifts every
        // value after it, and timings are then no longer comparable with earlier ones.
        std::mt19937_64 random(20240601);
        document.SetObject();
        JsonValue* tanks = document.GetOrAddObject("tanks");
        tanks->SetArray();
        for (int32_t id = 1; id <= 26; ++id) {
            JsonValue tank = MakeTank(id, random);
            tanks->AppendMove(tank);
        }
        JsonValue* inventory = document.GetOrAddObject("inventory");
        inventory->SetArray();
        // Ids run from 1000 to 23999, clear of the tank ids 1 to 26.
        for (int32_t id = 1000; id < 1000 + 23000; ++id) {
            JsonValue item = MakeItem(id, random);
            inventory->AppendMove(item);
        }
        GrowableMemoryStream stream;
        // BM_JsonWritePretty_Aquasim and its presized twin pass these same arguments and count
        // their bytes by the size of this text. Changing the arguments in one place alone would
        // make their throughput figures wrong.
        document.Write(stream, 0, "id", true);
        text.assign(reinterpret_cast<const char*>(stream.Bytes().Data()), stream.Size());
    }
};

// The document is built on the first call and shared from then on. Callers fetch it before their
// timed loop, so the generation is not measured, and it is const because every benchmark depends
// on it staying unchanged.
const SaveFile& Save() {
    static const SaveFile save;
    return save;
}

void BM_JsonRead_Aquasim(benchmark::State& state) {
    state.SetLabel("ours");
    const std::string& text = Save().text;
    for (auto _ : state) {
        // The value lives inside the loop, so the time covers building the tree and also freeing
        // it, as it does for the RapidJSON documents below.
        JsonValue value;
        bool read = value.Parse(SharedRef(new MemoryStream(const_cast<char*>(text.data()),
                                                           static_cast<uint32_t>(text.size()), false)));
        if (!read) {
            state.SkipWithError("the document does not read");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_JsonRead_Aquasim)->Unit(benchmark::kMillisecond);

void BM_JsonWritePretty_Aquasim(benchmark::State& state) {
    state.SetLabel("ours");
    const SaveFile& save = Save();
    for (auto _ : state) {
        // A new stream for each pass starts empty, so its growth up to about 10 MB is part of the
        // time.
        GrowableMemoryStream stream;
        save.document.Write(stream, 0, "id", true);
        benchmark::DoNotOptimize(stream.Size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(save.text.size()));
    state.counters["MB"] = double(save.text.size()) / 1e6;
}
BENCHMARK(BM_JsonWritePretty_Aquasim)->Unit(benchmark::kMillisecond);

// The same into a stream sized beforehand: what remains when the stream's own growth is left out.
void BM_JsonWritePrettyPresized_Aquasim(benchmark::State& state) {
    const SaveFile& save = Save();
    for (auto _ : state) {
        GrowableMemoryStream stream;
        stream.Bytes().Reserve(static_cast<uint32_t>(save.text.size()));
        save.document.Write(stream, 0, "id", true);
        benchmark::DoNotOptimize(stream.Size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(save.text.size()));
}
BENCHMARK(BM_JsonWritePrettyPresized_Aquasim)->Unit(benchmark::kMillisecond);

void BM_JsonWriteCompact_Aquasim(benchmark::State& state) {
    state.SetLabel("ours");
    const SaveFile& save = Save();
    // The compact size is not known beforehand, unlike the pretty one, so it is taken from the
    // loop. Every pass writes the same document, so the last size holds for all of them.
    uint32_t size = 0;
    for (auto _ : state) {
        GrowableMemoryStream stream;
        save.document.Write(stream, 0, "id", false);
        size = stream.Size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["MB"] = double(size) / 1e6;
}
BENCHMARK(BM_JsonWriteCompact_Aquasim)->Unit(benchmark::kMillisecond);

void BM_JsonCopyAndDetach_Aquasim(benchmark::State& state) {
    const SaveFile& save = Save();
    for (auto _ : state) {
        JsonValue copy = save.document;            // one atomic increment
        // The path must exist in the generated document, since the result is dereferenced
        // unchecked: there are 26 tanks, and MakeTank gives each a "sim.dyn" with a "T". The write
        // lands in the copy, so the shared save stays as it was for the next pass.
        copy.GetMutable("tanks[3].sim.dyn")->SetDoubleAt("T", 300.0);  // detaches the path only
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_JsonCopyAndDetach_Aquasim)->Unit(benchmark::kMicrosecond);

// The reader gathers digits in a 64-bit integer; its numbers must be those of the digit-by-digit
// double arithmetic, bit for bit. A million generated number texts (long integer parts, long
// fractions, exponents) go through both; any difference fails the run.
void BM_JsonNumberDigits_Compare(benchmark::State& state) {
    std::mt19937_64 random(4242);
    std::vector<std::string> texts;
    for (int i = 0; i < 1000000; ++i) {
        std::string text;
        // Every fourth text has up to 24 whole digits, more than a 64-bit integer can hold (at
        // most 20), so the gathering has to cope with running out of room. The others have 1 to
        // 10. Leading zeros can occur.
        uint32_t wholeDigits = 1 + random() % (i % 4 == 0 ? 24 : 10);
        for (uint32_t d = 0; d < wholeDigits; ++d)
            text += static_cast<char>('0' + random() % 10);
        if (random() % 4 != 0) {
            text += '.';
            // Zero digits are possible, which leaves a text ending in a bare point or with the
            // exponent right after it, such as "12." or "12.e5".
            uint32_t fractionDigits = random() % (i % 5 == 0 ? 30 : 16);
            for (uint32_t d = 0; d < fractionDigits; ++d)
                text += static_cast<char>('0' + random() % 10);
        }
        // One text in five gets an exponent of up to 319 either way. This reaches past the largest
        // double, about 1.8e308, and down among the denormals, where the two methods could most
        // easily part.
        if (random() % 5 == 0)
            text += "e" + std::string(random() % 2 ? "-" : "") + std::to_string(random() % 320);
        texts.push_back(text);
    }
    int64_t mismatches = 0;
    for (auto _ : state) {
        // Starting again from zero makes the count that of one pass, not a sum over iterations.
        mismatches = 0;
        for (const std::string& text : texts) {
            JsonNumberBothWays both = ScanJsonNumberBothWays(text, false);
            double a = both.digitByDigit, b = both.gathered;
            // Comparing bytes is stricter than ==: it tells 0.0 from -0.0, and it takes two NaNs
            // with the same bits as equal.
            if (std::memcmp(&a, &b, sizeof a) != 0)
                ++mismatches;
        }
    }
    state.counters["numbers"] = double(texts.size());
    state.counters["mismatches"] = double(mismatches);
    if (mismatches)
        state.SkipWithError("the gathered digits differ from the digit-by-digit arithmetic");
}
// One iteration is enough, because the texts are fixed and a second pass would find the same
// result.
BENCHMARK(BM_JsonNumberDigits_Compare)->Unit(benchmark::kMillisecond)->Iterations(1);

#if AQUASIM_HAVE_RAPIDJSON
void BM_JsonRead_RapidJson(benchmark::State& state) {
    state.SetLabel("peer");
    const std::string& text = Save().text;
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.data(), text.size());
        if (document.HasParseError()) {
            state.SkipWithError("the document does not read");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonRead_RapidJson)->Unit(benchmark::kMillisecond);

// RapidJSON's default parse trades the last bits of some doubles for speed; this flag asks for
// correctly rounded ones, so the pair shows what that exactness costs.
void BM_JsonReadFullPrecision_RapidJson(benchmark::State& state) {
    state.SetLabel("peer");
    const std::string& text = Save().text;
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        if (document.HasParseError()) {
            state.SkipWithError("the document does not read");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonReadFullPrecision_RapidJson)->Unit(benchmark::kMillisecond);

const rapidjson::Document& RapidDocument() {
    static rapidjson::Document document;
    // A new rapidjson::Document is null, not an object, so the first call parses the text and
    // later calls find the object ready. Callers fetch it before their loop, which keeps the parse
    // out of the write timings.
    if (!document.IsObject())
        document.Parse(Save().text.data(), Save().text.size());
    return document;
}

void BM_JsonWritePretty_RapidJson(benchmark::State& state) {
    state.SetLabel("peer");
    const rapidjson::Document& document = RapidDocument();
    size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        // RapidJSON indents by four spaces by default; two make the text smaller, and so also the
        // byte count the throughput is worked out from.
        writer.SetIndent(' ', 2);
        document.Accept(writer);
        size = buffer.GetSize();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["MB"] = double(size) / 1e6;
}
BENCHMARK(BM_JsonWritePretty_RapidJson)->Unit(benchmark::kMillisecond);

void BM_JsonWriteCompact_RapidJson(benchmark::State& state) {
    state.SetLabel("peer");
    const rapidjson::Document& document = RapidDocument();
    size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        // The size comes from RapidJSON's own output, as its number formatting need not give texts
        // of the same length as ours.
        size = buffer.GetSize();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["MB"] = double(size) / 1e6;
}
BENCHMARK(BM_JsonWriteCompact_RapidJson)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
