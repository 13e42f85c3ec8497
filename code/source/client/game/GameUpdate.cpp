// The game's frame: update, clock and weekly process, tank steps, camera, worker poll and the two
// panel bridges of the overlay document.
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/HostServices.h"
#include "core/Resource.h"
#include "game/Game.h"
#include "game/GameActorView.h"
#include "game/GameCamera.h"
#include "game/GameProcResource.h"
#include "game/GamePresentation.h"
#include "game/GameSound.h"
#include "game/GameTankView.h"
#include "game/Worker.h"
#include "gamedb/PrototypeDb.h"
#include "gamedb/WorkerPort.h"
#include "script/DomValues.h"
#include "sim/SimItemIndex.h"

GameCamera g_gameCamera;

namespace {

const int64_t kMicrosecondsPerSecond = 1000000;
// The autosave period when game.ini gives none (seconds of real time).
const int32_t kAutosaveSeconds = 300;
const int32_t kSecondsPerWeek = 604800;
// The most game time one frame may add (about 31,700 years), so the 64-bit sum cannot overflow.
const double kMaxFrameMicroseconds = 1e18;

// Pages during which the game stands still, tested as substrings of the page's path in this order.
const char* const kPausingPages[] = {"credits.ui", "profiles.ui", "start.ui",
                                     "settings.ui", "newgame.ui", "newgame-warning.ui"};

double FiniteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

GameTankView* TankOnScreen(Game& game) {
    return game.presentation ? game.presentation->TankOnScreen() : nullptr;
}

void CallOverlay(Game& game, StringView name, DomValue* const* arguments, uint32_t count) {
    if (game.presentation)
        game.presentation->CallOverlayFunction(name, arguments, count);
}

// Rounds halves away from zero into 64 bits (the argument is already limited).
int64_t RoundAway(double x) { return int64_t(std::llround(x)); }

// The smoothing fraction 1 - e^(-rate * dt).
float Approach(float rate, float dt) { return -std::expm1(-rate * dt); }

Vec3 Lerp(const Vec3& from, const Vec3& to, float a) { return from + (to - from) * a; }

float Length(const Vec3& v) { return std::sqrt(Vec3::LengthSquared(v)); }

// The rotation by `angle` about a unit axis, built from the half angle with sin(h) / h taken as 1
// for tiny angles.
Quat AxisRotation(const Vec3& axis, float angle) {
    const float h = 0.5f * angle;
    const float sinc = std::fabs(h) < 0.00042286f ? 1.0f : std::sin(h) / h;
    const Vec3 v = axis * (h * sinc);
    return {v.x, v.y, v.z, std::cos(h)};
}

// v rotated by q (q taken as unit): v + 2w (u × v) + 2 u × (u × v).
Vec3 Rotate(const Quat& q, const Vec3& v) {
    const Vec3 u = {q.x, q.y, q.z};
    const Vec3 t = Vec3::Cross(u, v) * 2.0f;
    return v + t * q.w + Vec3::Cross(u, t);
}

}  // namespace

double Game::GameSpeed() const {
    const double speed = fforward.Value();
    return std::isfinite(speed) && speed > 0.0 ? speed : 0.0;
}

bool Game::PauseRuleHolds() const {
    return GameSpeed() == 0.0 || weeklypending.ToBool() || MenuPageShown();
}

bool Game::MenuPageShown() const {
    const Resource* page = uipage.Get();
    if (!page)
        return false;
    const StringView path(page->Name());
    for (const char* name : kPausingPages)
        if (path.Find(name) != kStringNotFound)
            return true;
    return false;
}

void Game::Update(double frameSeconds) {
    if (savedAtQuit.Count() > 0)
        return;   // the game quits, saved: nothing more is played
    if (pendingProfileSlot != 0) {
        CloseInfoControl();
        CallOverlay(*this, "OnCloseContextStatus", nullptr, 0);
        if (presentation)
            presentation->AttachTank(nullptr);
        // The save of the game left and the load of the next share one series of waits.
        GameSaveWaits waits;
        const bool leftSaved = SaveProfile(waits);
        GameSetNumber(activeprofileslot, pendingProfileSlot);
        pendingProfileSlot = 0;
        GameSaveFolder next = std::move(pendingNewGame);
        pendingNewGame = GameSaveFolder();
        // A new game just saved into this slot is loaded from what its save wrote.
        const bool newGame = next.read.Count() > 0 && next.read[0].path.StartsWith(SlotFolder().CStr());
        LoadSlot(newGame ? std::move(next) : ReadySlot(waits), true);
        // The game left stays as last saved, and the player knows why: told once the next is loaded,
        // so that the whole text stands in the game log of the game now played, not of the one left.
        if (!leftSaved)
            TellSaveFailure();
    }
    // A crash loses at most one period of play, and nothing from before the player left for a menu.
    // Real time, not game time: the frame's dt is capped, so on a slow machine game time lags.
    const bool playing = !MenuPageShown();
    int32_t period = ConfigInt("game:autosave_seconds", kAutosaveSeconds);
    if (period < 1)
        period = kAutosaveSeconds;
    if ((playingBefore && !playing) || PerfCounter() - lastSaveCounter >= int64_t(period) * PerfFrequency())
        Autosave();
    playingBefore = playing;
    GameSetNumber(dt, frameSeconds);
    GameSetBool(ispaused, PauseRuleHolds());
    if (TankOnScreen(*this)) {
        if (!screensaver_mode.ToBool()) {
            AdvanceClock(frameSeconds);
            StepTanks(frameSeconds);
        }
        UpdateCamera(frameSeconds);
    }
    if (presentation)
        presentation->Update(float(frameSeconds));
    GameSoundInstance().Update(*this);
    if (!screensaver_mode.ToBool())
        questEvents.OnFrameUpdate(frameSeconds);
}

void Game::FinishFrame() {
    // Once Quit's save went through nothing changes the game, not even a tank arriving late: the
    // worker's stop at the end drops what it delivers.
    if (savedAtQuit.Count() == 0)
        PollWorker();
    if (presentation)
        presentation->RenderFrame();
}

void Game::AdvanceClock(double frameSeconds) {
    if (ispaused.ToBool())
        return;
    JsonValue* profile = CurrentProfile();
    if (!profile)
        return;
    const double advance = FiniteOrZero(frameSeconds) * GameSpeed();

    profile->GetOrAddObject("weeklysummary");
    JsonValue* accu = profile->GetOrAddObject("weeklyaccu");
    const JsonValue* stored = accu->FindMember("kWh");
    double energy = stored && stored->IsNumber() ? FiniteOrZero(JsonValue::GetDoubleOr(stored, 0.0)) : 0.0;
    const uint32_t records = tankDb.RecordCount();
    for (uint32_t i = 0; i < records; ++i) {
        const TankSim* record = tankDb.RecordAt(i);
        if (!record)
            continue;
        for (uint32_t slot = 0; slot < kSlot_Count; ++slot) {
            if (record->hardware[slot] == 0)
                continue;
            const JsonValue* item = inventoryDb.Find(record->hardware[slot]);
            const JsonValue* power = item ? item->Find("hardware.sim_power") : nullptr;
            const double watts = power && power->IsNumber() ? JsonValue::GetDoubleOr(power, 0.0) : 0.0;
            const double sum = energy + advance * watts / 3600000.0;
            if (std::isfinite(sum))   // a script may have stored a non-finite power
                energy = sum;
        }
    }
    accu->AddMember("kWh")->SetDouble(energy);

    JsonValue* time = profile->GetOrAddObject("time");
    int32_t seconds = 0, micro = 0;
    if (!JsonValue::GetInt(time->FindMember("seconds"), seconds))
        seconds = 0;
    if (!JsonValue::GetInt(time->FindMember("microseconds"), micro))
        micro = 0;
    double step = advance * double(kMicrosecondsPerSecond);
    if (step > kMaxFrameMicroseconds)
        step = kMaxFrameMicroseconds;
    const int64_t total = int64_t(seconds) * kMicrosecondsPerSecond + RoundAway(step) + micro;
    int64_t newSeconds = total / kMicrosecondsPerSecond;
    if (newSeconds > INT32_MAX)
        newSeconds = INT32_MAX;
    if (newSeconds < INT32_MIN)
        newSeconds = INT32_MIN;
    time->AddMember("microseconds")->SetInt(int32_t(total % kMicrosecondsPerSecond));
    time->AddMember("seconds")->SetInt(int32_t(newSeconds));

    int32_t level = 0;
    if (!JsonValue::GetInt(profile->Find("level"), level) || level <= 0)
        return;
    if (int32_t(newSeconds) / kSecondsPerWeek == seconds / kSecondsPerWeek)
        return;
    SharedRef weekly = GameProcResource::FindOrCreate("/repo/proc/weekly.proc", kResource_Create | kResource_Find);
    if (GameProcResource* proc = weekly.As<GameProcResource>()) {
        proc->Load();
        if (proc->State() == kState_LoadSuccess)
            proc->CallFunction("process", nullptr, 0);
    }
    GameSetBool(weeklypending, true);
    GameSetBool(ispaused, true);
    NotifyWeeklyStatus();
}

void Game::StepTanks(double frameSeconds) {
    // A quest's OnSimulationUpdate may add tanks or start a new game: the count and the record are
    // read afresh for every index. The steps themselves never move items between tanks, so one
    // inventory snapshot serves them all until a script has run.
    SimItemIndex items;
    for (uint32_t i = 0; i < tankDb.RecordCount(); ++i) {
        TankSim* record = tankDb.RecordAt(i);
        if (!record)
            continue;
        record->Step(ispaused.ToBool() ? 0.0 : FiniteOrZero(frameSeconds) * GameSpeed());
        record = tankDb.RecordAt(i);
        GameTankView* shown = TankOnScreen(*this);
        if (record && shown && record->id == shown->TankId() && questEvents.OnSimulationUpdate())
            items.Refresh();
    }
}

void Game::UpdateCamera(double frameSeconds) {
    GameTankView* tank = TankOnScreen(*this);
    if (!tank)
        return;
    GameCamera& camera = g_gameCamera;
    GameViewState& hud = presentation->ViewState();
    const float step = float(frameSeconds);
    const float w = tank->Width(), h = tank->Height(), d = tank->Depth();

    camera.eyeTarget = hud.editorView ? GameEditorEye(w, h) : camera.defaultEye;
    camera.smoothedEye = Lerp(camera.smoothedEye, camera.eyeTarget, Approach(camera.eyeRate, step));

    camera.focusActor = g_selectedactor;
    Box3 box = {{0, 0, 0}, {0, 0, 0}};
    bool focus = false;
    if (camera.focusActor) {
        box = camera.focusActor->Bounds();
        focus = box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
    }
    const float weight = hud.focusWeight;
    const Vec3 centre = (box.min + box.max) * 0.5f;
    const float diagonal = Length(box.max - box.min);

    Vec3 lookAt = hud.editorView ? Vec3{0.0f, d / 2.0f, h / 3.0f} : camera.defaultLookAt;
    if (focus) {
        const float k = diagonal != 0.0f ? Length(centre - camera.eyeTarget) / diagonal : 0.0f;
        float t = weight * std::fmax(1.0f, std::fmin(25.0f, k) / 5.0f);
        t = t < 0.0f ? 0.0f : std::fmin(t, 1.0f);
        lookAt = centre * t + lookAt * (1.0f - t);
    }
    camera.lookAtTarget = lookAt;
    camera.smoothedLookAt = Lerp(camera.smoothedLookAt, camera.lookAtTarget, Approach(camera.lookAtRate, step));

    const Vec3 v = camera.smoothedLookAt - camera.smoothedEye;
    const Quat yaw = AxisRotation({0.0f, 0.0f, 1.0f}, hud.orbitYaw);
    const Quat pitch = AxisRotation({1.0f, 0.0f, 0.0f}, -hud.orbitPitch);
    camera.eye = camera.smoothedLookAt - Rotate(Quat::Multiply(yaw, pitch), v);

    float zoom = hud.editorView ? 3.0f : camera.defaultZoom;
    if (focus) {
        const float k = diagonal != 0.0f ? Length(v) / diagonal : 0.0f;
        zoom = (1.0f - weight) * zoom + std::fmin(25.0f, k) * weight;
    }
    camera.zoomTarget = std::fmax(zoom, 1.0f);
    camera.smoothedZoom += (camera.zoomTarget - camera.smoothedZoom) * Approach(camera.zoomRate, step);

    if (!hud.editorView) {
        hud.orbitYaw = hud.orbitYaw + hud.orbitYaw * std::expm1(-step);
        hud.orbitPitch = hud.orbitPitch + hud.orbitPitch * std::expm1(-step);
    }
}

void Game::PollWorker() {
    if (!worker)
        return;
    int32_t sequence = 0, code = 0;
    while (worker->PollResult(sequence, code)) {
        if (uint32_t(sequence) >= g_awaitedRequest)
            g_awaitedRequest = 0;
        if (code == 2 && sequence != 0 && sequence != openTankRequest) {
            delete worker->ReadTankResult();   // superseded, or asked for before the last profile load
        } else if (code == 2) {
            GameSetBool(analyze_mode, false);
            CloseInfoControl();
            CallOverlay(*this, "OnCloseContextStatus", nullptr, 0);
            GameTankView* view = worker->ReadTankResult();
            if (presentation)
                presentation->AttachTank(view);
            else
                delete view;
            if (GameTankView* shown = TankOnScreen(*this))
                PointReference(currtank, tankDb.Find(uint32_t(shown->TankId())));
            else
                PointReference(currtank, nullptr);
            questEvents.OnTankChange();
        } else if (code == 3) {
            g_prototypeDb.StoreThumbnail(worker->ReadThumbnailResult());
        }
    }
}

int32_t Game::PostOpenTank(int32_t tankId) {
    if (!worker)
        return 0;
    worker->SetGame(this);
    const int32_t sequence = worker->PostOpenTank(tankId);
    if (sequence != 0) {
        openTankRequest = sequence;
        openTankId = tankId;
    }
    return sequence;
}

void Game::CloseInfoControl() {
    if (presentation) {
        GameViewState& hud = presentation->ViewState();
        if (GameActorView* actor = g_selectedactor) {
            actor->PlacementDrag() = false;
            g_selectedactor = nullptr;
            g_gameCamera.focusActor = nullptr;
            hud.clonePanelState = 0;
            PointReference(selectedactor, nullptr);
        }
    }
    Resource* overlay = uioverlay.Get();
    if (!overlay)
        return;
    if (overlay->State() != kState_LoadSuccess)
        overlay->Load();
    if (overlay->State() != kState_LoadSuccess)
        return;
    CallOverlay(*this, "OnCloseInfoControl", nullptr, 0);
    DisplayContextStatus(0);
}

void Game::DisplayContextStatus(int32_t itemId) {
    if (itemId == 0) {
        CallOverlay(*this, "OnCloseContextStatus", nullptr, 0);
        return;
    }
    DomDbItemRef item{nullptr};
    item.PointAt(DomDbPlace::NewHostRoot(inventoryDb.Find(uint32_t(itemId))));
    DomBool open{true};
    DomValue* arguments[2] = {&item, &open};
    CallOverlay(*this, "OnOpenContextStatus", arguments, 2);
}
