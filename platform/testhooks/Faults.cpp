// The fault table: per-point counters behind one lock, with an atomic switch so that calls pay
// nothing while no point is armed, and the display modes tests refuse.
#include "platform/testhooks/Faults.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A caller arms a point with a number of successes, and code that passes the point asks
// VvFaultHits whether this call is to fail. Arming, counting down and reading the failure count
// work on one table indexed by the point's value, under gFaultLock. gAnyFault mirrors whether some
// slot is armed and is recomputed under that lock whenever slots are armed, disarmed or reset.
// Refused display modes are a separate list under the same lock and do not touch the switch. Text
// from VV_FAULTS reaches the table through the same arming call, during static initialization.
constexpr int kFaultPoints = static_cast<int>(VvFaultPoint::Count);

struct FaultState {
    bool armed = false;
    VvFaultRepeat repeat = VvFaultRepeat::EveryCall;
    // Calls still let through before failures begin; it stays at 0 from then on, so an EveryCall
    // point keeps failing.
    int32_t successesLeft = 0;
    // Outlives disarming, so the count can be read afterwards; a new arming or VvResetFaults
    // zeroes it.
    int32_t failures = 0;
};

struct RefusedMode {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
};

// Constant-initialized, so the lock, table and switch are ready before any dynamic initializer
// runs, including gFaultsFromEnvironment at the end.
constinit std::mutex gFaultLock;
constinit FaultState gFaults[kFaultPoints];
constinit std::atomic<bool> gAnyFault{false};

// The display modes refused, guarded by gFaultLock; it lives until the process ends, since a
// thread may still ask while the process exits.
std::vector<RefusedMode>& RefusedModes() {
    static auto* modes = new std::vector<RefusedMode>();
    return *modes;
}

// The points by name, for faults given as text (VV_FAULTS).
struct PointName {
    VvFaultPoint point;
    const char* name;
};
constexpr PointName kPointNames[] = {
    {VvFaultPoint::CreateEvent, "CreateEvent"},
    {VvFaultPoint::ThreadStart, "ThreadStart"},
    {VvFaultPoint::CreateFile, "CreateFile"},
    {VvFaultPoint::ReadFile, "ReadFile"},
    {VvFaultPoint::LoadLibrary, "LoadLibrary"},
    {VvFaultPoint::DirectSoundCreate, "DirectSoundCreate"},
    {VvFaultPoint::SoundGetCaps, "SoundGetCaps"},
    {VvFaultPoint::SoundSetCooperativeLevel, "SoundSetCooperativeLevel"},
    {VvFaultPoint::SoundCreateBuffer, "SoundCreateBuffer"},
    {VvFaultPoint::SoundQueryNotify, "SoundQueryNotify"},
    {VvFaultPoint::SoundSetNotificationPositions, "SoundSetNotificationPositions"},
    {VvFaultPoint::SoundSetFormat, "SoundSetFormat"},
    {VvFaultPoint::SoundLock, "SoundLock"},
    {VvFaultPoint::SoundUnlock, "SoundUnlock"},
    {VvFaultPoint::SoundPlay, "SoundPlay"},
    {VvFaultPoint::SoundStop, "SoundStop"},
    {VvFaultPoint::SoundRestore, "SoundRestore"},
    {VvFaultPoint::SoundDeviceLost, "SoundDeviceLost"},
    {VvFaultPoint::SoundBufferLost, "SoundBufferLost"},
    {VvFaultPoint::ScreenLost, "ScreenLost"},
    {VvFaultPoint::DirectDrawCreate, "DirectDrawCreate"},
    {VvFaultPoint::DrawQueryDirectDraw2, "DrawQueryDirectDraw2"},
    {VvFaultPoint::DrawSetCooperativeLevel, "DrawSetCooperativeLevel"},
    {VvFaultPoint::DrawSetDisplayMode, "DrawSetDisplayMode"},
    {VvFaultPoint::DrawCreateSurface, "DrawCreateSurface"},
    {VvFaultPoint::DrawGetAttachedSurface, "DrawGetAttachedSurface"},
    {VvFaultPoint::DrawGetSurfaceDesc, "DrawGetSurfaceDesc"},
    {VvFaultPoint::DrawQuerySurface2, "DrawQuerySurface2"},
    {VvFaultPoint::DrawLock, "DrawLock"},
    {VvFaultPoint::DrawUnlock, "DrawUnlock"},
    {VvFaultPoint::DrawBlt, "DrawBlt"},
    {VvFaultPoint::DrawBltFast, "DrawBltFast"},
    {VvFaultPoint::DrawFlip, "DrawFlip"},
    {VvFaultPoint::DrawWaitForVerticalBlank, "DrawWaitForVerticalBlank"},
};
// A point added to the enum without a row here stops the build. Only the number of rows is
// compared, not which points they hold.
static_assert(sizeof(kPointNames) / sizeof(kPointNames[0]) == static_cast<size_t>(VvFaultPoint::Count),
              "every fault point has a name");

// Keeps Count itself, and values cast from outside the enum, from indexing gFaults.
bool ValidPoint(VvFaultPoint point) {
    const int index = static_cast<int>(point);
    return index >= 0 && index < kFaultPoints;
}

// The caller holds gFaultLock. The whole table is scanned because other points may still be armed
// when one is disarmed.
void UpdateAnyLocked() {
    bool any = false;
    for (const FaultState& state : gFaults) any = any || state.armed;
    gAnyFault.store(any, std::memory_order_release);
}

}  // namespace

void VvArmFault(VvFaultPoint point, int32_t successes, VvFaultRepeat repeat) {
    if (!ValidPoint(point)) return;
    std::lock_guard<std::mutex> lock(gFaultLock);
    FaultState& state = gFaults[static_cast<int>(point)];
    if (successes < 0) {
        state.armed = false;
    } else {
        // Arming again starts afresh: earlier failures and leftover successes are forgotten.
        state = FaultState{true, repeat, successes, 0};
    }
    UpdateAnyLocked();
}

void VvDisarmFault(VvFaultPoint point) {
    VvArmFault(point, -1);
}

void VvResetFaults() {
    std::lock_guard<std::mutex> lock(gFaultLock);
    for (FaultState& state : gFaults) state = FaultState{};
    RefusedModes().clear();
    UpdateAnyLocked();
}

int32_t VvFaultCount(VvFaultPoint point) {
    if (!ValidPoint(point)) return 0;
    std::lock_guard<std::mutex> lock(gFaultLock);
    return gFaults[static_cast<int>(point)].failures;
}

// With successes 2, calls one and two pass and the third fails. EveryCall then fails each later
// call too; OneCall disarms the point, so the fourth passes and the count stays 1.
bool VvFaultHits(VvFaultPoint point) {
    if (!gAnyFault.load(std::memory_order_acquire)) return false;
    if (!ValidPoint(point)) return false;
    std::lock_guard<std::mutex> lock(gFaultLock);
    FaultState& state = gFaults[static_cast<int>(point)];
    // The switch speaks for the whole table: it may be on for another point, or this one may have
    // been disarmed before the lock was taken.
    if (!state.armed) return false;
    if (state.successesLeft > 0) {
        --state.successesLeft;
        return false;
    }
    ++state.failures;
    if (state.repeat == VvFaultRepeat::OneCall) {
        state.armed = false;
        UpdateAnyLocked();
    }
    return true;
}

// A mode listed twice changes no answer; entries leave the list only through VvResetFaults.
void VvRefuseDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel) {
    std::lock_guard<std::mutex> lock(gFaultLock);
    RefusedModes().push_back({width, height, bitsPerPixel});
}

bool VvDisplayModeRefused(int32_t width, int32_t height, int32_t bitsPerPixel) {
    std::lock_guard<std::mutex> lock(gFaultLock);
    const std::vector<RefusedMode>& modes = RefusedModes();
    return std::any_of(modes.begin(), modes.end(), [&](const RefusedMode& m) {
        return m.width == width && m.height == height && m.bitsPerPixel == bitsPerPixel;
    });
}

bool VvArmFaultsFromText(const char* text) {
    if (text == nullptr) return false;
    struct Arming {
        VvFaultPoint point;
        int32_t successes;
        VvFaultRepeat repeat;
    };
    std::vector<Arming> armings;
    const std::string all(text);
    size_t start = 0;
    // The bound includes the end, so empty text or a trailing comma yields an empty entry, refused
    // for lack of a colon. After a last entry without a comma, start is one past the size and the
    // loop ends.
    while (start <= all.size()) {
        const size_t comma = std::min(all.find(',', start), all.size());
        const std::string entry = all.substr(start, comma - start);
        start = comma + 1;
        const size_t colon = entry.find(':');
        if (colon == std::string::npos) return false;
        const std::string name = entry.substr(0, colon);
        std::string count = entry.substr(colon + 1);
        VvFaultRepeat repeat = VvFaultRepeat::EveryCall;
        // For "DrawBlt:2:once" count holds "2:once" here and is cut to "2". The rest must be
        // exactly "once", so a third colon is refused as well.
        if (const size_t second = count.find(':'); second != std::string::npos) {
            if (count.substr(second + 1) != "once") return false;
            repeat = VvFaultRepeat::OneCall;
            count.resize(second);
        }
        // Nine digits reach at most 999999999, which fits int32_t. A sign is refused, so text
        // cannot pass the negative count that disarms.
        if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const auto named = std::find_if(std::begin(kPointNames), std::end(kPointNames),
                                        [&](const PointName& p) { return name == p.name; });
        if (named == std::end(kPointNames)) return false;
        armings.push_back(
            {named->point, static_cast<int32_t>(std::strtol(count.c_str(), nullptr, 10)), repeat});
    }
    // Reached only when every entry was read, so a bad one leaves the table untouched. For a point
    // named twice, the last entry wins.
    for (const Arming& a : armings) VvArmFault(a.point, a.successes, a.repeat);
    return true;
}

namespace {

// A program started with VV_FAULTS meets those faults from its start (a test running a tool).
// An entry that cannot be read arms nothing, and says so once.
[[maybe_unused]] const bool gFaultsFromEnvironment = [] {
    const char* text = std::getenv("VV_FAULTS");
    // An empty variable counts as unset; the parser would refuse it and the message below would
    // appear.
    if (text == nullptr || *text == '\0') return false;
    if (VvArmFaultsFromText(text)) return true;
    const char line[] = "VV_FAULTS: not of the form POINT:SUCCESSES[:once][,...]; no fault armed\n";
    (void)std::fwrite(line, 1, sizeof(line) - 1, stderr);
    return false;
}();

}  // namespace
