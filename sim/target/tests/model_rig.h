// A fake-clock driver for TargetModel: plays the host's side of the line
// and collects what the target sends and reports.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "target/target_model.h"

namespace hc11::sim::testing {

struct RecordingSink : TargetSink {
  std::vector<std::string> lines;
  std::vector<std::vector<std::uint8_t>> passImages;
  std::vector<std::pair<unsigned, Micros>> turnarounds;

  void log(Micros, std::string_view line) override { lines.emplace_back(line); }
  void dataPassEnded(const EepromModel& eeprom) override { passImages.push_back(eeprom.image()); }
  void eepromSettled(std::span<const std::uint8_t> image) override {
    passImages.emplace_back(image.begin(), image.end());
  }
  void turnaround(unsigned index, Micros micros) override {
    turnarounds.emplace_back(index, micros);
  }

  int count(std::string_view text) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  bool saw(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  std::string all() const {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
  }
};

class ModelRig {
 public:
  explicit ModelRig(TargetConfig config) : model(std::move(config), sink) {
    model.setHostAttached(true, clock);
  }

  // Lets time run to `t`, releasing whatever falls due on the way.
  void runUntil(Micros t) {
    while (auto d = model.nextDeadline()) {
      if (*d > t) break;
      clock = std::max(clock, *d);
      take();
    }
    clock = std::max(clock, t);
    take();
  }

  // The host writes `bytes` in one go at the current time; returns what
  // the target sends in reply until the line is quiet again (without
  // running into an idle reset).
  std::vector<std::uint8_t> send(std::vector<std::uint8_t> bytes) {
    const std::size_t before = sent.size();
    model.receive(bytes, clock);
    settle();
    return {sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()};
  }
  std::vector<std::uint8_t> send(std::uint8_t byte) {
    return send(std::vector<std::uint8_t>{byte});
  }

  // Releases pending outputs, stopping short of anything that is not an
  // output (an idle reset).
  void settle() {
    take();
    while (auto d = model.nextOutputAt()) {
      clock = std::max(clock, *d);
      take();
    }
  }

  void reset() {
    model.reset(clock, "test");
    take();
  }

  // Reset, FF and the 256 boot bytes; returns the boot echoes.
  std::vector<std::uint8_t> boot(const BootImage& image) {
    reset();
    send(0xFF);
    std::vector<std::uint8_t> echoes;
    for (auto b : image) {
      auto e = send(b);
      echoes.insert(echoes.end(), e.begin(), e.end());
    }
    return echoes;
  }

  // Count and mode, then the data bytes one at a time, each after its
  // predecessor's echo; returns every echo.
  std::vector<std::uint8_t> install(std::uint16_t count, std::uint8_t mode,
                                    const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> echoes;
    auto add = [&](const std::vector<std::uint8_t>& e) {
      echoes.insert(echoes.end(), e.begin(), e.end());
    };
    add(send(static_cast<std::uint8_t>(count >> 8)));
    add(send(static_cast<std::uint8_t>(count & 0xFF)));
    add(send(mode));
    for (auto b : data) add(send(b));
    return echoes;
  }

  static BootImage sampleEnvoy() {
    BootImage image;
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
  }

  Micros clock = 0;
  RecordingSink sink;
  TargetModel model;
  std::vector<std::uint8_t> sent;
  std::vector<std::pair<Micros, std::uint8_t>> timeline;
  unsigned hangups = 0;

 private:
  void take() {
    for (const auto& out : model.takeDue(clock)) {
      if (out.kind == Output::Kind::hangup) {
        ++hangups;
        continue;
      }
      sent.push_back(out.byte);
      timeline.emplace_back(clock, out.byte);
    }
  }
};

}  // namespace hc11::sim::testing
