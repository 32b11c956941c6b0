// A flat 64 KiB memory for the CPU tests, with an optional access log and a
// settable interrupt source.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <vector>

#include "cpu/cpu.h"

namespace hc11::cpu::test {

struct Access {
  bool write = false;
  std::uint16_t address = 0;
  std::uint8_t value = 0;
  bool operator==(const Access&) const = default;
};

class MemoryBus : public Bus {
 public:
  std::uint8_t read(std::uint16_t address) override {
    if (logging) log.push_back({false, address, memory[address]});
    return memory[address];
  }
  void write(std::uint16_t address, std::uint8_t value) override {
    if (logging) log.push_back({true, address, value});
    memory[address] = value;
  }

  void load(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t byte : bytes) memory[address++] = byte;
  }
  void setWord(std::uint16_t address, std::uint16_t value) {
    memory[address] = static_cast<std::uint8_t>(value >> 8);
    memory[static_cast<std::uint16_t>(address + 1)] = static_cast<std::uint8_t>(value);
  }
  std::uint16_t word(std::uint16_t address) const {
    return static_cast<std::uint16_t>(memory[address] << 8 |
                                      memory[static_cast<std::uint16_t>(address + 1)]);
  }
  // Accesses to one address, in order.
  std::vector<Access> accessesTo(std::uint16_t address) const {
    std::vector<Access> found;
    for (const Access& access : log)
      if (access.address == address) found.push_back(access);
    return found;
  }

  std::array<std::uint8_t, 0x10000> memory{};
  bool logging = false;
  std::vector<Access> log;
};

// Pending interrupts by vector address; the highest address is the highest
// priority, as in the M68HC11's fixed priority order.
class FakeInterrupts : public InterruptSource {
 public:
  std::optional<std::uint16_t> pendingVector(bool iMask, bool xMask) override {
    ++queries;
    if (pending.count(vector::xirq) != 0 && !xMask) return vector::xirq;
    if (iMask) return std::nullopt;
    for (auto it = pending.rbegin(); it != pending.rend(); ++it)
      if (*it != vector::xirq) return *it;
    return std::nullopt;
  }
  std::set<std::uint16_t> pending;
  int queries = 0;
};

}  // namespace hc11::cpu::test
