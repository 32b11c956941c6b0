// The serial communications interface: BAUD, SCCR1, SCCR2, SCSR, SCDR.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chip/clock.h"
#include "chip/serial_line.h"

namespace hc11::chip {

// Who was running when a byte was written to SCDR: the boot ROM echoing the
// download, a program in RAM (the envoy), or the program installed in EEPROM.
enum class Origin : std::uint8_t { bootRom, ramProgram, installedProgram };

struct SentByte {
  double atSeconds;  // when the stop bit ends on TxD
  std::uint8_t value;
  double baud;  // the rate BAUD selected while the frame went out; 0 if it changed meanwhile
  Origin origin;
};

struct LineBreak {
  double fromSeconds;
  double toSeconds;
};

// Character times follow BAUD in E cycles: a bit is 16 x prescaler (1, 3, 4,
// 13 for SCP1:SCP0) x 2^SCR cycles, so $33 gives 1664 cycles (1201.9 baud)
// and $A2 256 cycles (7812.5 baud). Each direction holds one byte in its data
// register and one in its shift register. The receiver samples the middle of
// each bit of the line's waveform; noise (NF) and receiver wake-up (RWU) are
// not modelled.
class Sci {
 public:
  explicit Sci(const SerialLine& rx) : rx_(rx) {}

  void reset(Cycles now);
  void sync(Cycles now);  // brings both directions up to `now`

  // Register access; the caller has synced to `now`.
  std::uint8_t read(std::uint8_t offset);
  void write(std::uint8_t offset, std::uint8_t value, Cycles now);

  bool interruptRequested() const;
  // When the receiver may next set RDRF (a frame's stop-bit sample), if a
  // start edge is on the line.
  std::optional<Cycles> nextReceiveSample() const;
  // The first cycle after the last sync at which any flag or the line can
  // change, as long as no register is written and no frame is queued.
  Cycles nextEvent() const;

  // The receiver is on and SCDR holds no unread byte: a frame that ends
  // now is taken, not lost.
  bool receiverReady() const;

  Cycles bitCycles() const;
  double baudRate() const { return eClockHz / static_cast<double>(bitCycles()); }
  bool txdLevel() const { return !(shifting_ && shiftKind_ == Shift::lineBreak); }
  bool sendingBreak() const { return breakFrom_.has_value(); }
  // Nothing on the line before this point matters to the receiver any more.
  double receiverPosition() const { return receiving_ ? rxStart_ : rxSearchFrom_; }

  void setOrigin(Origin origin) { origin_ = origin; }
  std::vector<SentByte> takeSent();
  std::vector<LineBreak> takeBreaks();

 private:
  enum class Shift { preamble, data, lineBreak };

  int frameBits() const { return (sccr1_ & 0x10) != 0 ? 11 : 10; }
  void syncReceiver(Cycles now);
  void syncTransmitter(Cycles now);
  void completeFrame(std::uint16_t data, bool framingError);
  void startNextFrame(Cycles at);
  void beginShift(Shift kind, Cycles at);
  void closeBreak(Cycles at);

  const SerialLine& rx_;
  std::uint8_t baud_ = 0;
  std::uint8_t sccr1_ = 0;
  std::uint8_t sccr2_ = 0;
  std::uint8_t status_ = 0;
  // Flags seen set by the last SCSR read: the next SCDR access clears them.
  std::uint8_t seen_ = 0;

  // Receiver
  std::uint8_t rdr_ = 0;
  bool receiving_ = false;
  double rxStart_ = 0.0;
  double rxBit_ = 0.0;
  int rxBits_ = 10;
  bool rxGarbled_ = false;  // BAUD changed while this frame came in
  double rxSearchFrom_ = 0.0;
  bool idleArmed_ = false;
  double idleAt_ = 0.0;

  // Transmitter
  bool tdrFull_ = false;
  std::uint8_t tdr_ = 0;
  Origin tdrOrigin_ = Origin::bootRom;
  bool preamblePending_ = false;
  bool shifting_ = false;
  Shift shiftKind_ = Shift::preamble;
  Cycles shiftEnd_ = 0;
  std::uint8_t shiftValue_ = 0;
  Origin shiftOrigin_ = Origin::bootRom;
  double shiftBaud_ = 0.0;
  std::optional<Cycles> breakFrom_;
  Origin origin_ = Origin::bootRom;

  std::vector<SentByte> sent_;
  std::vector<LineBreak> breaks_;
};

}  // namespace hc11::chip
