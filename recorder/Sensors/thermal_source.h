#pragma once
// Where the device logger's thermal state comes from on Linux: the kernel's thermal zones
// (/sys/class/thermal/thermal_zone*). Each zone reports its temperature ("temp") and trip
// points ("trip_point_N_temp" with "trip_point_N_type"), all in thousandths of a degree. A zone
// whose temperature has reached a trip point is in that trip's state:
//
//   trip type            state
//   active (fans)        fair
//   passive (throttling) serious
//   hot, critical        critical
//
// The machine's state is the worst state of its zones: nominal when no zone has reached a
// trip point, unknown when no zone can be read at that moment. Disabled zones ("mode" says
// disabled) and trip points at or below 0 (unused ones) do not count.
//
//   auto thermal = SysfsThermalSource::find();       // none on a machine without zones
//   if (thermal) state = thermal->currentState();
//
// Reads the files on every call; safe to call from any thread.

#include <filesystem>
#include <memory>

#include "recorder/Sensors/raw_device_logger.h"

namespace qv7 {

class SysfsThermalSource final : public ThermalSource {
  public:
    // The zones below `root`; none when no zone there has a trip point.
    static std::unique_ptr<SysfsThermalSource> find(
        const std::filesystem::path& root = "/sys/class/thermal");
    ThermalState currentState() override;

  private:
    explicit SysfsThermalSource(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path root_;
};

// The thermal source of this machine: its thermal zones, or none.
std::unique_ptr<ThermalSource> defaultThermalSource();

}  // namespace qv7
