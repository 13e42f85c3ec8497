// VisTank: building a tank world from its record, adding and removing actors (decorations, lamp,
// hardware slots), the layout capture, the box segments, the room dome and the hand-over to the
// main thread.
#include "vis/VisTank.h"

#include <cmath>
#include <cstdio>

#include "core/IniDocument.h"
#include "core/Log.h"
#include "core/TxInifileResource.h"
#include "core/NumberFormat.h"
#include "core/SpinLock.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GamePresentation.h"
#include "game/TankDb.h"
#include "game/Worker.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "graphics/GrDevice.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderQueue.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrMeshAssimilation.h"
#include "sim/SimTank.h"
#include "sim/TankSim.h"
#include "vis/Aspect.h"
#include "vis/AspectPlacementConstraint.h"
#include "vis/GameActor.h"
#include "vis/GameHud.h"
#include "vis/VisMaterial.h"
#include "vis/VisWaterField.h"

namespace {

// The world's id key of an item id.
uint64_t ActorKey(int32_t itemId) { return uint64_t(uint32_t(itemId)); }

// A dimension that is missing, not finite or not above 0 counts as 1.
float Dimension(const JsonValue& record, const char* path) {
    float value = 1.0f;
    if (!JsonValue::GetFloat(record.Find(path), value) || !(value > 0.0f) || !std::isfinite(value))
        value = 1.0f;
    return value;
}

String TextOf(const JsonValue* value) {
    String text;
    JsonValue::ToString(value, text);
    return text;
}

String SubcategoryOf(const GameActor& actor) { return TextOf(g_prototypeDb.Find(actor.pid)->FindMember("subcategory")); }

// The larger of the covering ratios whose extent is positive; 1 when neither is.
float CoverScale(float a, float extentA, float b, float extentB) {
    const bool useA = extentA > 0.0f && std::isfinite(extentA);
    const bool useB = extentB > 0.0f && std::isfinite(extentB);
    // The larger ratio covers both extents and lets the other overhang. A 100 x 50 area and a 50 x
    // 40 object give ratios 2 and 1.25, so the scale is 2 and the object becomes 100 x 80.
    if (useA && useB)
        return std::fmax(a / extentA, b / extentB);
    if (useA)
        return a / extentA;
    if (useB)
        return b / extentB;
    return 1.0f;
}

// The lamp's stretch to the tank's width W, or 0 when the lamp is refused.
float LampScale(const GameActor& actor, float W) {
    const JsonValue* prototype = g_prototypeDb.Find(actor.pid);
    float L = 0.0f;
    if (!JsonValue::GetFloat(prototype->Find("hardware.length"), L))
        L = 0.0f;
    float Lx = L;
    JsonValue::GetFloat(prototype->Find("hardware.length_extended"), Lx);
    // A negative or unreadable length is refused like 0.
    if (!(L > 0.0f) || !std::isfinite(L) || L > W || W > Lx)
        return 0.0f;
    return W / L;
}

// The placement aspect's outward axis of the filter; false while the actor has none.
bool PlacementOutward(const GameActor& filter, Vec3& outward) {
    const AspectPlacementConstraint* placement =
        dynamic_cast<const AspectPlacementConstraint*>(filter.FindAspect("AspectPlacementConstraint"));
    if (!placement)
        return false;
    outward = placement->outward;
    return true;
}

// v / |v|; a zero (or non-finite) length gives zero, so a vertical jet keeps its sides at zero.
Vec3 NormaliseOrZero(const Vec3& v) {
    const float length = std::sqrt(Vec3::LengthSquared(v));
    if (!(length > 0.0f) || !std::isfinite(length))
        return Vec3{0.0f, 0.0f, 0.0f};
    return v * (1.0f / length);
}

// The dome mesh lent for one device (VisTank::LendRoomDome), guarded by its lock word.
SpinLockWord gLentDomeLock{1};
GrDevice* gLentDomeDevice = nullptr;
SharedRef gLentDome;

}  // namespace

uint32_t g_visHardwareRandom = 1;

// Works in two stages: sixteen samples along the jet push the water field, then a random number of
// bubbles is started at the outflow. Without a field the samples still draw their random numbers,
// so the bubbles that follow do not depend on whether a field is attached.
VisFilterBubbles VisRunFilterOutflow(const VisFilterOutflow& filter, float dt, VisWaterField* field) {
    const float W = filter.width, H = filter.height, D = filter.depth;
    Vec3 d = filter.direction;
    const Box3& box = filter.bounds;
    // The jet starts at the side of the box it points to along x, halfway along y and at the top
    // of the box.
    const Vec3 o{d.x < 0.0f ? box.min.x : box.max.x, (box.min.y + box.max.y) / 2.0f, box.max.z};
    // Swapping x and y with one sign changed gives a horizontal vector at right angles to d, and
    // the cross product gives the second side. Both are taken before the nozzle tilt alters d.z;
    // s1 has no z part, so it stays perpendicular to the tilted jet.
    const Vec3 s1 = NormaliseOrZero(Vec3{d.y, -d.x, 0.0f});
    const Vec3 s2 = NormaliseOrZero(Vec3::Cross(s1, d));
    // Long enough to cross the whole tank from the outflow: with o.x = -40 and W = 100 the jet is
    // 140 long, while the opposite wall at 50 is 90 away.
    const float jetLength = std::fabs(o.x) + W;
    const float Nx = field ? float(field->Width()) : 0.0f, Ny = field ? float(field->Height()) : 0.0f;
    const float kx = Nx / W, ky = Ny / D;

    // Maps a tilt of 0..1 to -1..1, so 0.5 leaves the direction alone and 1 adds 0.25 to d.z. d is
    // not normalised again here, so the tilt also lengthens it slightly in the flux below.
    const float tau = 2.0f * filter.nozzleTilt - 1.0f;
    d.z = d.z + 0.25f * tau;
    const float q = 4.0f * filter.waterFlow / W;
    const float s0 = 4.0f * q * dt;
    for (uint32_t i = 0; i < 16; ++i) {
        // For a random number in 0..1, t falls into the i-th of sixteen equal parts, which spreads
        // the samples along the jet. Squaring t crowds them towards the outflow: t = 0.5 lies at a
        // quarter of the jet's length.
        const float t = (VisRandomNext(g_visHardwareRandom) + float(i)) / 16.0f;
        const float dist = t * t * jetLength;
        const float side = VisRandomNext(g_visHardwareRandom) * t / 4.0f;
        // A sample at the outflow itself has no spread to divide by.
        if (!field || !(dist >= 0.001f))
            continue;
        const Vec3 p = o + d * dist + s1 * side;
        // The jet widens in proportion to the distance, and dividing by sigma squared below
        // weakens each sample as it spreads. The distance test above keeps sigma above zero for
        // both divisions.
        const float sigma = 0.375f * dist;
        const float z = (H - p.z) / sigma;
        const float g = std::exp(-(z * z));   // the jet acts near the surface
        const float a = g / (sigma * sigma) * s0;
        // Tank x runs from -W/2 to W/2 but the field's columns start at 0, hence the shift by half
        // the width: p.x = 0 lands on column Nx/2. Tank y already starts at 0 at the front glass.
        const float X = (W / 2.0f + p.x) * kx, Y = p.y * ky;
        const float rho = dist / 32.0f * kx;
        field->AddFluxImpulse(X, Y, rho, a * d.x, a * d.y);
        // Tilts above 0.75 give tau > 0.5; such a strongly raised nozzle adds to the surface
        // itself as well as to its flow.
        if (tau > 0.5f)
            field->AddImpulse(X, Y, rho, q * (1.0f / 1024.0f) * dt * tau);
    }

    // A Poisson count of mean lambda, at most 16 (a negative or NaN rate draws nothing).
    const float lambda = filter.airFlow / 0.0972f * dt;
    // Random numbers are multiplied until the product drops below exp(-lambda), and the count is
    // one less than the number of factors. A rate of 0 gives a limit of 1, so the first factor
    // below 1 ends the loop with k = 1 and no bubble. The loop can reach k = 17 at most, which
    // gives 16.
    const float limit = std::exp(-lambda);
    float P = 1.0f;
    uint32_t k = 0;
    while (P >= limit && k <= 16) {
        P = P * VisRandomNext(g_visHardwareRandom);
        ++k;
    }
    VisFilterBubbles out;
    out.origin = o;
    out.count = k > 0 ? k - 1 : 0;
    for (uint32_t b = 0; b < out.count; ++b) {
        const float u1 = VisRandomNext(g_visHardwareRandom);
        const float u2 = VisRandomNext(g_visHardwareRandom);
        const float u3 = VisRandomNext(g_visHardwareRandom);
        const float u4 = VisRandomNext(g_visHardwareRandom);
        const float u5 = VisRandomNext(g_visHardwareRandom);
        const float u6 = VisRandomNext(g_visHardwareRandom);
        // For random numbers in 0..1 the speed lies in 0..128, most often near 64 because two are
        // added. The size lies in 0.125..0.25 and leans to the small end because two are
        // multiplied.
        const float speed = 64.0f * (u1 + u2);
        const float size = 0.125f + 0.125f * u3 * u4;
        const float ja = 0.25f * u5 - 0.125f, jb = 0.25f * u6 - 0.125f;
        out.bubbles[b].size = size;
        // The tilted and jittered direction no longer has length 1, so it is normalised before the
        // speed is applied.
        out.bubbles[b].velocity = NormaliseOrZero(d + s1 * ja + s2 * jb) * speed;
    }
    return out;
}

Vec3 ReadIniVec3(const IniDocument& ini, const char* key, const Vec3& fallback) {
    const char* text = ini.Lookup(key);
    Vec3 v;
    // All three numbers must parse. They go into a local vector, so a text such as "0.5, 0.2"
    // yields the whole fallback and not a mixture of both.
    if (text && std::sscanf(text, "%f, %f, %f", &v.x, &v.y, &v.z) == 3)
        return v;
    return fallback;
}

float VisDisplayToLinear(float q) {
    // Decodes a display-encoded value: 0.5 gives about 0.214 from the power term. For q below
    // about -0.055 the base of the power is negative and pow gives NaN; fmax then returns the
    // other term.
    return std::fmax(q / 12.92f, std::pow(0.947877f * q + 0.0521327f, 2.4f));
}

void VisAnalysisColours::Read(const IniDocument& ini) {
    // The file's colours and the defaults are both display values and take the same conversion.
    // The thresholds are compared with an actor's stress and stay as read.
    const char* const keys[4] = {"ui:analyze_color_0", "ui:analyze_color_1", "ui:analyze_color_2",
                                 "ui:analyze_color_3"};
    const Vec3 defaults[4] = {{0.3f, 0.8f, 0.1f}, {0.8f, 0.7f, 0.1f}, {0.9f, 0.3f, 0.03f}, {1.0f, 0.1f, 0.01f}};
    auto linear = [](const Vec3& c) {
        return Vec3{VisDisplayToLinear(c.x), VisDisplayToLinear(c.y), VisDisplayToLinear(c.z)};
    };
    for (uint32_t k = 0; k < 4; ++k)
        colours[k] = linear(ReadIniVec3(ini, keys[k], defaults[k]));
    neutral = linear(ReadIniVec3(ini, "ui:analyze_color_n", Vec3{0.3f, 0.3f, 0.3f}));
    thresholds = ReadIniVec3(ini, "ui:analyze_thresholds", Vec3{0.2f, 0.5f, 0.8f});
}

// The thresholds are tested in order and expected to rise. A value equal to a threshold belongs to
// the band above it: with the defaults a stress of 0.5 gives colours[2]. A NaN stress fails each
// comparison and gives colours[3].
Vec3 VisAnalysisColours::Of(int32_t category, float stress) const {
    if (category != kActorCategory_Population && category != kActorCategory_Vegetation)
        return neutral;
    if (stress < thresholds.x)
        return colours[0];
    if (stress < thresholds.y)
        return colours[1];
    if (stress < thresholds.z)
        return colours[2];
    return colours[3];
}

// Each channel swings between 0.5 and 2 once per unit of phase; the shift of 0.01 lets the outer
// two run slightly ahead of and behind the middle one, which tints the pulse.
Vec3 VisSelectionPulse(float phase) {
    const float twoPi = 6.28318530717958648f;
    return Vec3{0.75f * std::cos(twoPi * (phase + 0.01f)) + 1.25f, 0.75f * std::cos(twoPi * phase) + 1.25f,
                0.75f * std::cos(twoPi * (phase - 0.01f)) + 1.25f};
}

// Each plane follows from the clip condition -w <= x, y, z <= w, so a point is inside where the
// plane's dot product with (x, y, z, 1) is not negative. The planes are not normalised: the
// product's sign is meaningful, but its size is not a distance.
void VisFrustumPlanes(const DrPassConstants& pass, Vec4 out[6]) {
    // M = projection x view (the view's fourth row 0, 0, 0, 1); plane k is row 3 -/+ row k.
    float M[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            // The projection is stored column by column, hence the index 4 * k + r, while the view
            // is addressed by row and then column.
            for (int k = 0; k < 3; ++k)
                sum += pass.projection[4 * k + r] * pass.view[k][c];
            if (c == 3)
                sum += pass.projection[4 * 3 + r];
            M[r][c] = sum;
        }
    for (int k = 0; k < 3; ++k) {
        out[2 * k] = Vec4{M[3][0] - M[k][0], M[3][1] - M[k][1], M[3][2] - M[k][2], M[3][3] - M[k][3]};
        out[2 * k + 1] = Vec4{M[3][0] + M[k][0], M[3][1] + M[k][1], M[3][2] + M[k][2], M[3][3] + M[k][3]};
    }
}

// Slot numbers start at 1 in the order of the names, so "filter" is 2, and 0 means no slot.
// InstallSlot passes these numbers on to the simulation, so reordering the names would move
// hardware into other slots.
int32_t VisHardwareSlot(StringView subcategory) {
    const char* const names[] = {"lamp", "filter", "heater", "feeder", "airpump", "sensor"};
    for (int32_t k = 0; k < 6; ++k)
        if (subcategory.Compare(names[k]) == 0)
            return k + 1;
    return 0;
}

// Builds the whole world from the record. While buildItems is set, ItemRecord reads from it and
// not from the inventory, and work on the game's own state waits for TakeOver: container moves go
// to pendingMoves and hardware slots are left alone.
VisTank::VisTank(const JsonValue& record, const JsonValue* items, Game* owner)
    : tankId(0),
      liters(1.0f),
      width(1.0f),
      height(1.0f),
      depth(1.0f),
      glassThickness(1.0f),
      planes{},
      solver(&actors, &index),
      frozen(false),
      game(owner),
      buildItems(items),
      cameraEye{0.0f, 0.0f, 0.0f},
      cameraLookAt{0.0f, 0.0f, 0.0f},
      cameraZoom(3.0f),
      inventoryGeneration(0) {
    // The id and dimensions are read before any actor is created, because AddActor fits lamps and
    // decorations to the tank's size.
    JsonValue::GetInt(record.Find("id"), tankId);
    liters = Dimension(record, "dimensions.liters");
    width = Dimension(record, "dimensions.width");
    height = Dimension(record, "dimensions.height");
    depth = Dimension(record, "dimensions.depth");
    const JsonValue* prototype = g_prototypeDb.Find(TextOf(record.Find("pid")));
    JsonValue::GetFloat(prototype->Find("hardware.d"), glassThickness);

    Worker* worker = game ? game->worker : nullptr;
    const JsonValue* list = record.Find("items");
    const uint32_t n = list && list->IsArray() ? list->ElementCount() : 0;
    for (uint32_t i = 0; i < n; ++i) {
        const JsonValue* element = list->GetElement(i);
        int32_t itemId = 0;
        if (element->IsNumber())
            JsonValue::GetInt(element, itemId);
        // The reference made here is handed to AddActor; a refused actor, such as a lamp that does
        // not fit, never enters the list.
        if (GameActor* actor = GameActor::Create(ItemRecord(itemId), this))
            AddActor(SharedRef(actor));
        // The progress counts down: four items give 0.875, 0.625, 0.375 and 0.125. It does not
        // reach 0 inside the loop, and a worker that stands at 0 is left alone.
        if (worker && worker->Progress() != 0.0f)
            worker->SetProgress((float(n) - float(i) - 0.5f) / float(n));
    }

    // Each plane holds an inward normal and an offset, so a point inside gives a value of at least
    // 0: x = -width/2 gives exactly 0 on the first. StepWorld hands the first four to the solver,
    // so the floor and top must stay last.
    planes[0] = Vec4{1.0f, 0.0f, 0.0f, width / 2.0f};
    planes[1] = Vec4{-1.0f, 0.0f, 0.0f, width / 2.0f};
    planes[2] = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    planes[3] = Vec4{0.0f, -1.0f, 0.0f, depth};
    planes[4] = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    planes[5] = Vec4{0.0f, 0.0f, -1.0f, height};

    // The camera stands one and a half tank widths in front of the glass at half height and looks
    // straight along y.
    cameraEye = Vec3{0.0f, -1.5f * width, 0.5f * height};
    cameraLookAt = Vec3{0.0f, 0.0f, 0.5f * height};
    cameraZoom = 3.0f;

    roomDome = BuildRoomDome();
    if (DrInstance* dome = dynamic_cast<DrInstance*>(roomDome.Get())) {
        dome->matrix = Mat34::Identity();
        // BuildRoomDomeMesh flattens the dome at z = -481, so raising it by 480 puts the room's
        // floor at -1, just below the tank's floor at 0. In y it is centred on the tank's depth.
        dome->matrix.translation = Vec3{0.0f, depth / 2.0f, 480.0f};
    }

    BeginUpdate(0.0f);
    EndUpdate(0.0f);
}

VisTank::~VisTank() {
    InventoryDb& inventory = g_gameDatabases.Inventory();
    // Only a world that was shown, and only into the load it was built against.
    const bool writeBack = takenOver && !frozen && inventory.Generation() == inventoryGeneration;
    // Positions are stored before the aspects are detached, and both happen while the actors are
    // still held by the list.
    for (SharedRef& ref : actors) {
        GameActor* actor = ref.As<GameActor>();
        if (writeBack)
            actor->StorePosition(*inventory.Find(uint32_t(actor->itemId)));
        actor->DetachAspects();
    }
    lamp.Reset();
    groundDecoration.Reset();
    backDecoration.Reset();
    roomDome.Reset();
    actors.Clear();
}

StringView VisTank::TypeName() const { return "VisTank"; }

// Draws the dome, then the actors in view, then the particles. drawParams[0] carries a colour
// factor and drawParams[1] the analysis colour; both are queue state that later draws inherit, so
// each way out after drawing puts them back to neutral.
void VisTank::Render(DrRenderQueue* queue) {
    if (!queue)
        return;
    // The actors inside the pass camera's frustum; a queue without a pass's constants shows none.
    queryList.Clear();
    uint32_t size = 0;
    const uint8_t* block = queue->CurrentConstants(&size);
    // The size test comes before the cast, so a shorter constant block is not read as pass
    // constants.
    if (block && size >= sizeof(DrPassConstants)) {
        Vec4 frustum[6];
        VisFrustumPlanes(*reinterpret_cast<const DrPassConstants*>(block), frustum);
        index.QueryPlanes(queryList, frustum, 6);
    }

    const float fade = g_analysisfade;
    // At full analysis fade the dome and the unmarked actors keep 0.4 of their brightness.
    const float dim = 1.0f - 0.6f * fade;
    if (DrInstance* dome = dynamic_cast<DrInstance*>(roomDome.Get())) {
        queue->drawParams[0].x = dim;
        queue->drawParams[0].y = dim;
        queue->drawParams[0].z = dim;
        dome->Draw(queue);
    }
    const Vec3 pulse = VisSelectionPulse(g_blinkphase);

    const TxInifileResource* ini = game ? game->configuration.As<TxInifileResource>() : nullptr;
    if (!ini || ini->State() != kState_LoadSuccess) {
        // Only the dome; what follows in the pass is drawn in its own colours.
        queryList.Clear();
        queue->drawParams[0] = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
        queue->drawParams[1] = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    VisAnalysisColours analysis;
    analysis.Read(ini->Document());
    const bool analyzing = game->analyze_mode.ToBool();

    const bool shown = game->presentation != nullptr;
    // Without a presentation the three pointers stay null, so no actor of this world is marked as
    // selected, hot or active.
    const GameActorView* selected = shown ? g_selectedactor.Get() : nullptr;
    const GameActorView* hot = shown ? g_hotactor.Get() : nullptr;
    const GameActorView* active = shown ? g_activeactor.Get() : nullptr;
    const Vec3 highlight{1.5f, 1.75f, 2.0f};

    for (const SharedRef& ref : queryList) {
        GameActor* actor = dynamic_cast<GameActor*>(ref.Get());
        if (!actor)
            continue;
        const GameActorView* view = actor;
        Vec3 factor{dim, dim, dim};
        // The selected actor pulses, and while there is one no other is highlighted. Otherwise the
        // active actor is lit while it is also the hot one and the editor is off, and the hot one
        // while space is held. A marked actor's factor replaces the dimming.
        if (selected && view == selected)
            factor = pulse;
        else if (view == active && !g_editormode && active == hot && !selected)
            factor = highlight;
        else if (view == hot && !selected && SysIsKeyDown(kKey_Space))
            factor = highlight;
        queue->drawParams[0].x = factor.x;
        queue->drawParams[0].y = factor.y;
        queue->drawParams[0].z = factor.z;

        if (analyzing) {
            const Vec3 colour = analysis.Of(actor->category, actor->stress);
            queue->drawParams[1] = Vec4{colour.x, colour.y, colour.z, 1.0f};
        } else {
            queue->drawParams[1] = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        }

        // An egg is emitted as a particle for one frame in place of its mesh, so the particles
        // have to be drawn after this loop for it to appear.
        if (actor->category == kActorCategory_Population && IsEgg(*actor))
            EmitParticle(0.07f, actor->position, Vec3{0.0f, 0.0f, 0.0f}, kMotion_OneFrame, kParticle_Egg);
        else if (DrInstance* instance = dynamic_cast<DrInstance*>(actor->visual.Get()))
            instance->Draw(queue);
    }

    // The list holds references; emptying it here keeps a removed actor from living on until the
    // next Render.
    queryList.Clear();
    queue->drawParams[0] = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    queue->drawParams[1] = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    particles.Draw(queue);
}

// An unreadable length counts as 0, and so does an unreadable hatch length; a prototype without
// one is therefore never an egg at a length of 0 or more. A length equal to the hatch length
// counts as hatched.
bool VisTank::IsEgg(const GameActor& actor) const {
    float length = 0.0f, hatchLength = 0.0f;
    if (!JsonValue::GetFloat(ItemRecord(actor.itemId).Find("sim.L"), length))
        length = 0.0f;
    if (!JsonValue::GetFloat(g_prototypeDb.Find(actor.pid)->Find("physio.hatch_length"), hatchLength))
        hatchLength = 0.0f;
    return length < hatchLength;
}

// The bodies move first, so the filter's jet and bubbles start from this step's position, and new
// bubbles are already moved by the particle update.
void VisTank::Update(float dt) {
    if (frozen)
        return;
    StepWorld(dt);
    UpdateHardware(dt);
    particles.Update(dt, this);
}

void VisTank::StepWorld(float dt) {
    BeginUpdate(dt);
    solver.planes.Clear();
    for (uint32_t k = 0; k < 4; ++k)   // the walls and the glass; floor and top are not the solver's
        solver.planes.Append(planes[k]);

    // Cleared at each step and set again just while every condition holds, so a drag ends by
    // itself when the selection, mouse mode or pause changes.
    solver.dragged = nullptr;
    if (game && game->presentation && !game->ispaused.ToBool()) {
        GameActor* selected = dynamic_cast<GameActor*>(g_selectedactor.Get());
        const bool dragging = g_mousemove_mode == 2 || g_mousemove_mode == 21;
        // The selected actor must also be the active one that belongs to the current button mode.
        const bool holder = (g_mousebutton_mode == 1 && g_selectedactor == g_activeactor) ||
                            (g_mousebutton_mode == 2 && g_selectedactor == g_activeactorR);
        // Only a body of this world: the solver moves the bodies of its own list.
        if (selected && selected->world == this && selected->dynamic && !selected->fixed && dragging && holder) {
            solver.dragged = selected;
            solver.dragTarget = g_dragtarget;
            solver.dragAnchor = g_draggrab;
        }
    }
    solver.Step(dt);

    for (SharedRef& ref : actors) {
        GameActor& actor = *ref.As<GameActor>();
        // A body held fixed but no longer supported, for instance after what it rested on was
        // removed, is set free to move again.
        if (actor.dynamic && !(actor.flags & kSceneActorActive) && actor.fixed && !actor.supported) {
            actor.fixed = false;
            actor.Activate();   // queued until the update ends
        }
    }
    EndUpdate(dt);
}

// The installed filter is found through the tank's record, so a filter that is merely in the tank
// without owning the slot drives nothing. A missing record, actor or placement aspect ends the
// work for this step.
void VisTank::UpdateHardware(float dt) {
    TankSim* record = TankRecord();
    if (!record)
        return;
    const int32_t filterId = int32_t(record->hardware[kSlot_Filter]);
    if (filterId == 0)
        return;
    GameActor* filter = FindActorRef(filterId).As<GameActor>();
    if (!filter)
        return;
    Vec3 outward;
    if (!PlacementOutward(*filter, outward))
        return;
    const JsonValue& item = ItemRecord(filter->itemId);
    auto value = [&](const char* path) {
        float v = 0.0f;
        if (!JsonValue::GetFloat(item.Find(path), v))
            v = 0.0f;
        return v;
    };
    VisFilterOutflow outflow;
    // The water leaves opposite to the placement's outward axis, turned by the filter's rotation
    // into tank coordinates.
    outflow.direction = Mat3::MultiplyVec3(filter->rotation, -outward);
    outflow.bounds = filter->bounds;
    outflow.width = width;
    outflow.height = height;
    outflow.depth = depth;
    outflow.waterFlow = value("hardware.sim_Ql");
    outflow.nozzleTilt = value("hardware.user_nozzletilt");
    outflow.airFlow = value("hardware.sim_Qa");
    // surfaceField may be null: the water is then not pushed, but the bubbles still rise.
    const VisFilterBubbles bubbles = VisRunFilterOutflow(outflow, dt, surfaceField);
    for (uint32_t b = 0; b < bubbles.count; ++b)
        EmitParticle(bubbles.bubbles[b].size, bubbles.origin, bubbles.bubbles[b].velocity, kMotion_Rise,
                     kParticle_Bubble);
}

void VisTank::AddRipple(float x, float y, float radius, float amount) {
    if (surfaceField)
        surfaceField->AddImpulse(x, y, radius, amount);
}

void VisTank::WaterFieldCells(int32_t& columns, int32_t& rows) const {
    columns = surfaceField ? int32_t(surfaceField->Width()) : 0;
    rows = surfaceField ? int32_t(surfaceField->Height()) : 0;
}

// While the world is being built the items come from the set it was given, keyed by the id as
// decimal text; after TakeOver they come from the inventory. An id missing from the build set
// gives the shared nil value, so callers can look up members without a test.
const JsonValue& VisTank::ItemRecord(int32_t itemId) const {
    if (buildItems) {
        const JsonValue* item = buildItems->FindMember(FormatInt(itemId));
        return item ? *item : gJsonSharedNil;
    }
    return *g_gameDatabases.Inventory().Find(uint32_t(itemId));
}

// Makes the built world the one on display, once. takenOver is set and buildItems dropped first,
// since the calls below reach methods that choose between building and live behaviour by them.
void VisTank::TakeOver() {
    if (takenOver)
        return;
    takenOver = true;
    buildItems = nullptr;
    inventoryGeneration = g_gameDatabases.Inventory().Generation();
    for (SharedRef& ref : actors)
        ref.As<GameActor>()->inventoryGeneration = inventoryGeneration;
    g_gameCamera.defaultEye = cameraEye;
    g_gameCamera.defaultLookAt = cameraLookAt;
    g_gameCamera.defaultZoom = cameraZoom;
    Array<int32_t> moves;
    // Swapping empties pendingMoves before the first move runs, so the loop walks a list that no
    // call on this tank can change.
    moves.Swap(pendingMoves);
    if (game)
        for (int32_t itemId : moves)
            game->MoveToContainer(itemId);
    // The slots in list order; a move above may have changed the list, so walk a copy.
    Array<SharedRef> list;
    list.CopyFrom(actors);
    for (SharedRef& ref : list) {
        GameActor& actor = *ref.As<GameActor>();
        if (actor.category == kActorCategory_Hardware)
            InstallSlot(actor, true);
    }
}

// Does nothing for a tank without a record or for a subcategory that VisHardwareSlot does not
// know.
void VisTank::InstallSlot(GameActor& actor, bool install) {
    TankSim* record = TankRecord();
    if (!record)
        return;
    const int32_t slot = VisHardwareSlot(SubcategoryOf(actor));
    if (slot == 0)
        return;
    if (install)
        SimTank::InstallHardware(*record, slot, uint32_t(actor.itemId));
    else
        SimTank::RemoveHardware(*record, slot);
}

// Removes the decoration a slot holds so that incoming can take its place. It must run before the
// slot is assigned: RemoveActorAt resets the slot by subcategory and would otherwise clear the new
// one.
void VisTank::ReplaceDecoration(SharedRef& slot, GameActor& incoming, const char* label) {
    if (!slot)
        return;
    const int32_t oldId = slot.As<GameActor>()->itemId;
    String line(label);
    line.AppendCString(FormatInt(oldId));
    line.AppendCString(" being replaced with ");
    line.AppendCString(FormatInt(incoming.itemId));
    LogMessage(kLogInfo, std::move(line));
    // Keeps the old actor alive through the removal and lets the loop find it by identity and not
    // by id.
    SharedRef old = slot;
    if (takenOver && game)
        game->MoveToContainer(oldId);   // on the tank on display this removes the old actor
    else
        pendingMoves.Append(oldId);
    // The later decoration stays, also in a world that is not on display.
    for (uint32_t i = 0; i < actors.Count(); ++i)
        if (actors[i] == old) {
            // Reached when the old actor is still listed, as in a world being built; if the move
            // above already took it out, the loop finds nothing. The erase shifts the list, so the
            // loop must stop here.
            RemoveActorAt(i);
            break;
        }
    if (slot == old)
        slot.Reset();
}

// Fits decorations and lamps to the tank before the actor is listed; on a false return nothing has
// been added to the list or the world. An actor that is neither is added as it is.
bool VisTank::AddActor(SharedRef ref) {
    GameActor* actor = dynamic_cast<GameActor*>(ref.Get());
    if (!actor)
        return false;
    const float W = width, H = height, D = depth;
    if (actor->category == kActorCategory_Decoration) {
        const String subcategory = SubcategoryOf(*actor);
        const DrInstance* instance = dynamic_cast<const DrInstance*>(actor->visual.Get());
        const bool back = subcategory.EqualsCString("back"), ground = subcategory.EqualsCString("ground");
        if (instance && (back || ground)) {
            const Vec3 Bmin = instance->bounds.min, Bmax = instance->bounds.max;
            ReplaceDecoration(back ? backDecoration : groundDecoration, *actor,
                              back ? "Background object " : "Ground object ");
            float s;
            if (back) {
                s = CoverScale(W, Bmax.x - Bmin.x, H, Bmax.z - Bmin.z);
                // Centres the object in x and z and puts its rear face on the back wall. With x
                // bounds of -10 and 30 and a scale of 2 the scaled middle lies at 20, so the
                // position is -20; in y, D - s * Bmax.y plus the scaled rear s * Bmax.y gives D.
                actor->position = Vec3{-(Bmin.x + Bmax.x) / 2.0f * s, D - s * Bmax.y, H / 2.0f - (Bmin.z + Bmax.z) / 2.0f * s};
            } else {
                s = CoverScale(W, Bmax.x - Bmin.x, D, Bmax.y - Bmin.y);
                // Centred in x, with the scaled front edge at the front glass and the underside on
                // the tank's floor.
                actor->position = Vec3{-(Bmin.x + Bmax.x) / 2.0f * s, -s * Bmin.y, -s * Bmin.z};
            }
            actor->scale = s;
            actor->massScale = s;
            // The fit was worked out from the unrotated bounds, so any stored rotation has to go.
            actor->orientation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
            actor->rotation = Quat::ToMat3(actor->orientation);
            (back ? backDecoration : groundDecoration) = ref;
        }
    } else if (actor->category == kActorCategory_Hardware && (!takenOver || TankRecord())) {
        // While building, the slots wait for TakeOver; the record is the tank's own.
        const String subcategory = SubcategoryOf(*actor);
        if (subcategory.EqualsCString("lamp")) {
            const float s = LampScale(*actor, W);
            // Refused before the lamp slot, the hardware slot or the list is touched.
            if (s == 0.0f)
                return false;
            actor->scale = s;
            actor->massScale = s;
            lamp = ref;
        }
        if (takenOver)
            InstallSlot(*actor, true);
    }
    // The list keeps actors in the order they were added, and the world's map finds them by id;
    // both must know the actor.
    actors.Append(ref);
    SceneWorld::AddActor(ActorKey(actor->itemId), ref);
    return true;
}

// Repeats the lamp test of the other overload before making a reference, because letting a
// temporary reference go could otherwise destroy an actor the caller still uses.
bool VisTank::AddActor(GameActorView* view) {
    GameActor* actor = dynamic_cast<GameActor*>(view);
    if (!actor)
        return false;
    // A refused lamp stays the caller's.
    if (actor->category == kActorCategory_Hardware && (!takenOver || TankRecord()) &&
        SubcategoryOf(*actor).EqualsCString("lamp") && LampScale(*actor, width) == 0.0f)
        return false;
    return AddActor(SharedRef(actor));
}

void VisTank::RemoveActorAt(uint32_t i) {
    if (i >= actors.Count())
        return;
    // This copy keeps the actor alive after the slots, the map and the list have let go of it.
    const SharedRef removed = actors[i];
    GameActor& actor = *removed.As<GameActor>();
    if (actor.category == kActorCategory_Decoration) {
        const String subcategory = SubcategoryOf(actor);
        if (subcategory.EqualsCString("back"))
            backDecoration.Reset();
        else if (subcategory.EqualsCString("ground"))
            groundDecoration.Reset();
    } else if (actor.category == kActorCategory_Hardware && takenOver && TankRecord()) {
        if (SubcategoryOf(actor).EqualsCString("lamp"))
            lamp.Reset();
        InstallSlot(actor, false);
    }
    actor.DetachAspects();
    const uint64_t key = ActorKey(actor.itemId);
    // Removal goes through the map when it holds this very actor, or while an update is running.
    // Two actors can share an id, and removing by key would then take out the wrong one.
    if (SceneWorld::FindActor(key) == removed || nesting != 0) {
        SceneWorld::RemoveActor(key);
    } else {
        // Another actor of the same id owns the map entry: take only this one out.
        index.RemoveItem(removed);
        queryList.Clear();
        actor.SceneActor::Deactivate();
    }
    // The entries behind i move down by one, so a caller walking the list must stop or step back
    // after a removal.
    actors.Erase(i, 1);
    for (SharedRef& ref : actors)
        ref.As<GameActor>()->DetachAspects();
}

// Removes the first actor in list order with this id; a second one of the same id stays.
void VisTank::RemoveActorById(int32_t itemId) {
    for (uint32_t i = 0; i < actors.Count(); ++i)
        if (actors[i].As<GameActor>()->itemId == itemId) {
            RemoveActorAt(i);
            return;
        }
}

SharedRef VisTank::ActorAt(uint32_t i) const { return i < actors.Count() ? actors[i] : SharedRef(); }

GameActorView* VisTank::ActorViewAt(uint32_t i) {
    // The list keeps the actor alive; the HUD uses it within the frame.
    return i < actors.Count() ? actors[i].As<GameActor>() : nullptr;
}

SharedRef VisTank::FindActorRef(int32_t itemId) const { return SceneWorld::FindActor(ActorKey(itemId)); }

GameActorView* VisTank::FindActor(int32_t itemId) {
    // The world's map keeps the actor alive after the reference is let go.
    return FindActorRef(itemId).As<GameActor>();
}

// Looked up afresh on each call and null without a game or a record; callers test it before they
// touch hardware slots.
TankSim* VisTank::TankRecord() { return game ? game->tankDb.FindRecord(uint32_t(tankId)) : nullptr; }

GameActorView* VisTank::BackDecoration() { return backDecoration.As<GameActor>(); }

GameActorView* VisTank::LampActor() { return lamp.As<GameActor>(); }

GameActorView* VisTank::GroundDecoration() { return groundDecoration.As<GameActor>(); }

GameActorView* VisTank::CreateActor(const JsonValue& item) { return GameActor::Create(item, this); }

bool VisTank::PlaceAsDropped(GameActorView* view) {
    GameActor* actor = dynamic_cast<GameActor*>(view);
    return actor && GameHud::PlaceAsDropped(game, *this, *actor);
}

void VisTank::SpawnParticle(float size, const Vec3& position, const Vec3& velocity, int32_t motion, float kind) {
    // A kind that is no whole number of the kinds' range has no particle (nor a defined conversion).
    if (!(kind >= 0.0f && kind < float(kParticleKindCount)))
        return;
    // A NaN kind has failed the range test by now, and a fraction is cut off: 0.5 becomes kind 0.
    EmitParticle(size, position, velocity, motion, int32_t(kind));
}

int32_t VisTank::EmitParticle(float size, const Vec3& position, const Vec3& velocity, int32_t motion, int32_t kind) {
    return particles.Spawn(size, position, velocity, motion, kind);
}

// Gathers the tank's contents as an object with a table of item entries keyed by id, the ids in
// list order, and a copy of the stored hardware. The positions are the actors' current ones, while
// the hardware comes from the tank database.
void VisTank::CollectState(JsonValue& out) {
    JsonValue items, table;
    items.SetArray();
    table.SetObject();
    for (SharedRef& ref : actors) {
        GameActor& actor = *ref.As<GameActor>();
        items.AppendInt(actor.itemId);
        JsonValue entry;
        entry.SetObject();
        entry.AddMember("id")->SetInt(actor.itemId);
        entry.AddMember("location")->SetString(String("tank"));
        entry.AddMember("tank")->SetInt(tankId);
        actor.StorePosition(entry);
        // The entry is moved into the table, so it is filled completely first and made anew for
        // each actor.
        table.AddMember(FormatInt(actor.itemId))->AssignMove(entry);
    }
    out.Clear();
    out.SetObject();
    out.AddMember("table")->AssignMove(table);
    out.AddMember("items")->AssignMove(items);
    JsonValue* hardware = out.AddMember("hardware");
    if (const JsonValue* stored = g_gameDatabases.Tanks().Find(uint32_t(tankId))->FindMember("hardware"))
        hardware->Assign(*stored);
}

void VisTank::BoxSegment(uint32_t i, VisBoxSegment& out) const {
    const float W = width, H = height, D = depth;
    // Each entry pairs an extent with a starting corner. Twelve are the edges of the box; the four
    // at indices 2 to 5 outline the middle plane x = 0.
    const VisBoxSegment table[16] = {
        {{W, 0, 0}, {-W / 2, D, 0}}, {{W, 0, 0}, {-W / 2, 0, 0}}, {{0, 0, H}, {0, D, 0}},
        {{0, D, 0}, {0, 0, 0}},      {{0, 0, H}, {0, 0, 0}},      {{0, D, 0}, {0, 0, H}},
        {{0, 0, H}, {-W / 2, D, 0}}, {{0, D, 0}, {-W / 2, 0, 0}}, {{0, 0, H}, {-W / 2, 0, 0}},
        {{0, D, 0}, {-W / 2, 0, H}}, {{0, 0, H}, {W / 2, D, 0}},  {{0, D, 0}, {W / 2, 0, 0}},
        {{0, 0, H}, {W / 2, 0, 0}},  {{0, D, 0}, {W / 2, 0, H}},  {{W, 0, 0}, {-W / 2, D, H}},
        {{W, 0, 0}, {-W / 2, 0, H}},
    };
    // An index past the table leaves out as the caller set it.
    if (i < 16)
        out = table[i];
}

SharedObj* VisTank::BuildRoomDome() {
    GrDevice* device = GrDevice::GetCurrent();
    if (!device)
        return nullptr;
    {
        SpinLock lock(&gLentDomeLock);
        lock.Acquire();
        // A lent mesh serves just the device it was built for. The instance is made while the lock
        // is held, so LendRoomDome cannot take the mesh away in between; otherwise this tank
        // builds its own.
        if (gLentDome && gLentDomeDevice == device)
            return gLentDome.As<DrMesh>()->CreateInstance();
    }
    const SharedRef mesh = BuildRoomDomeMesh();
    return mesh ? mesh.As<DrMesh>()->CreateInstance() : nullptr;
}

// A null device or an empty mesh ends the loan.
void VisTank::LendRoomDome(GrDevice* device, SharedRef mesh) {
    SharedRef previous;
    {
        SpinLock lock(&gLentDomeLock);
        lock.Acquire();
        previous = std::move(gLentDome);
        gLentDome = device ? std::move(mesh) : SharedRef();
        // Follows the assignment above, so a device is recorded exactly when a mesh is held.
        gLentDomeDevice = gLentDome ? device : nullptr;
    }
    // The previous mesh is released outside the lock: its buffers may call into their device.
    previous.Reset();
}

SharedRef VisTank::BuildRoomDomeMesh() {
    GrDevice* device = GrDevice::GetCurrent();
    if (!device)
        return nullptr;
    SharedRef meshRef(new DtMeshdata());
    DtMeshdata& mesh = *meshRef.As<DtMeshdata>();
    // The negative radius puts each vertex opposite its direction while normals and winding stay
    // as they are, so the surface faces the room inside.
    MakeSphereMesh(mesh, 40, 8, -500.0f, true);
    // Lifts the bottom to a flat floor at -481. With 40 rings over a radius of 500 this catches
    // the pole and the three rings next to it; the fourth lies at about -474.
    for (Vec3& p : mesh.positions)
        p.z = std::fmax(p.z, -481.0f);
    // The flattening made the sphere's own normals wrong for the floor, so they are computed after
    // it.
    mesh.ComputeNormals(0.5f);
    DtMaterialRecord material;
    material.diffuse = Vec3{0.35f, 0.35f, 0.35f};
    material.shadingMode = 2;
    mesh.materials.Append(material);
    SharedRef drMesh(new DrMesh());
    DrAssimilationOptions options;
    options.flags = 0x704;
    options.proxyPrefix = "proxy_";
    drMesh.As<DrMesh>()->BuildFromMeshdata(device, meshRef, options);
    // The buffers are built by now, so the mesh lets go of the source data.
    drMesh.As<DrMesh>()->source.Reset();
    // The room stays clear of the water's fog.
    if (drMesh.As<DrMesh>()->materials.Count() != 0)
        if (VisMaterial* material = dynamic_cast<VisMaterial*>(drMesh.As<DrMesh>()->materials[0].Get())) {
            // The flag is changed before SelectProgram is called, so the selection sees it.
            material->fog = false;
            material->SelectProgram(device);
        }
    return drMesh;
}

// R counts the rings with both poles, S the vertices around each ring between them. That makes 2 +
// S * (R - 2) vertices and 2 * S * (R - 2) triangles: 306 and 608 for R = 40 and S = 8. Fewer than
// 3 rings or 4 segments leaves the mesh empty.
void MakeSphereMesh(DtMeshdata& mesh, int32_t R, int32_t S, float r, bool withNormals) {
    mesh.Clear();
    mesh.primitiveType = 0xA005;
    if (R < 3 || S < 4)
        return;
    const float pi = 3.14159265358979f;
    auto addVertex = [&](const Vec3& n) {
        mesh.positions.Append(n * r);
        if (withNormals)
            mesh.normals.Append(n);
    };
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        mesh.positionIndices.Append(a);
        mesh.positionIndices.Append(b);
        mesh.positionIndices.Append(c);
    };
    // The first pole is vertex 0 and the first ring starts at 1. The remainder below closes the
    // fan: with S = 8 the last triangle is 0, 8, 1.
    addVertex(Vec3{0.0f, 0.0f, 1.0f});
    const uint32_t s = uint32_t(S);
    for (uint32_t k = 1; k <= s; ++k)
        triangle(0, k, (k % s) + 1);
    for (int32_t i = 1; i <= R - 2; ++i) {
        const float theta = float(i) * pi / float(R - 1);
        for (uint32_t j = 0; j < s; ++j) {
            const float phi = float(j) * 2.0f * pi / float(S);
            addVertex(Vec3{std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)});
        }
        if (i < R - 2) {
            // a0 is the first vertex of this ring and b0 that of the next, which is appended in
            // the next round; the indices may therefore run ahead of the vertices until the loop
            // ends. The last ring is left out, since the closing fan joins it to the pole.
            const uint32_t a0 = 1 + uint32_t(i - 1) * s, b0 = a0 + s;
            for (uint32_t j = 0; j < s; ++j) {
                const uint32_t j1 = (j + 1) % s;
                triangle(a0 + j, b0 + j, b0 + j1);
                triangle(a0 + j, b0 + j1, a0 + j1);
            }
        }
    }
    // Index of the second pole, which must be the very next vertex appended: 305 for R = 40 and S
    // = 8. The last ring then starts at e0 = 297, and the closing triangle is 304, 305, 297.
    const uint32_t L = 1 + s * uint32_t(R - 2);
    addVertex(Vec3{0.0f, 0.0f, -1.0f});
    const uint32_t e0 = 1 + uint32_t(R - 3) * s;
    for (uint32_t k = 1; k <= s; ++k)
        triangle(e0 + k - 1, L, e0 + (k % s));
    mesh.primitiveCount = 2 * s * uint32_t(R - 2);
    // Each position was appended together with its normal, so one index list serves both.
    if (withNormals)
        mesh.normalIndices.CopyFrom(mesh.positionIndices);
}
