// ESC and a letter at each prompt of a run, by the time each came: typed
// apart, they are ESC and then the letter, also when both were typed while
// the program was busy and are read together at the prompt; sent in one
// write (as a terminal sends Alt with the letter) they are one extended key.
#include <gtest/gtest.h>

#include <functional>

#include "support/install_run.h"

namespace hc11::test {
namespace {

const Key esc(1, escKey);

// How ESC and the letter reach the keyboard, T being the first keyboard
// poll after the prompt is shown.
enum class Typing {
  apart,     // ESC at T, the letter a second later
  ahead,     // ESC two seconds before T, the letter a second before T
  together,  // both at T, in one write: Alt with the letter
};

const char* nameOf(Typing t) {
  switch (t) {
    case Typing::apart:
      return "typed apart";
    case Typing::ahead:
      return "typed ahead";
    default:
      return "in one write";
  }
}

// A run with a good LATEST.S19 of 40 bytes and a test envoy; each row
// gives the keys.
struct PromptRun : ProgramRun {
  PromptRun() {
    dir.write("LATEST.S19", srecordFile(40, kavlenProfile.windowStart));
    dir.write(std::string(kavlenProfile.envoyFileName), testEnvoy());
  }
  std::string wire() const { return wireOf(target); }
  double typedAt = 0;  // T
  // ESC and `letter` at `prompt`, typed as `typing` says.
  void typeAt(const std::string& prompt, Typing typing, char letter) {
    onceShown(prompt, [this, typing, letter] {
      const double t = clock.now;
      typedAt = t;
      const std::string l(1, letter);
      switch (typing) {
        case Typing::apart:
          keys.arriveAt("\x1b", t);
          keys.arriveAt(l, t + 1.0);
          break;
        case Typing::ahead:
          keys.arriveAt("\x1b", t - 2.0);
          keys.arriveAt(l, t - 1.0);
          break;
        case Typing::together:
          keys.arriveAt("\x1b" + l, t);
          break;
      }
    });
  }
};

// The mode byte a session sent (2 soft, 10 hard).
int modeByteOf(const std::vector<std::uint8_t>& session) {
  return session.size() > 259 ? session[259] : -1;
}

struct Row {
  const char* prompt;
  // Sets the run up: its faults, the other keys it needs, and ESC with its
  // letter at the prompt.
  std::function<void(PromptRun&, Typing)> setUp;
  // What ESC and then the letter do, and what Alt with the letter does.
  std::function<void(PromptRun&, int status, const std::string&name)> escThenLetter, altLetter;
};

TEST(KeysAtPrompts, EscAndALetterAreTwoKeysUnlessTheyCameTogether) {
  const Row rows[] = {
      {"mode",
       [](PromptRun& r, Typing t) {
         r.typeAt(modePrompt, t, 'p');
         r.escAt(exitPrompt);
       },
       [](PromptRun& r, int status, const std::string& name) {
         // ESC ends the run at once; the P is never read as the mode key.
         EXPECT_EQ(status, exitOperatorLeft) << name;
         EXPECT_EQ(r.target.opens, 0) << name;
       },
       [](PromptRun& r, int status, const std::string& name) {
         // Alt+P is an extended key: soft programming.
         EXPECT_EQ(status, exitInstalled) << name;
         ASSERT_EQ(r.target.opens, 1) << name;
         EXPECT_EQ(modeByteOf(r.target.received()), 2) << name;
       }},
      {"reset",
       [](PromptRun& r, Typing t) {
         r.keyAt(modePrompt, "s");
         r.escAt(exitPrompt);
         r.target.signOfLifeAtOpen = false;
         r.onceShown(resetPrompt,
                     [&r] { r.target.sendAt(r.clock.now + 3.0, std::string(1, '\0')); });
         r.typeAt(resetPrompt, t, 'x');
       },
       [](PromptRun& r, int status, const std::string& name) {
         EXPECT_EQ(status, exitOperatorLeft) << name;
         EXPECT_TRUE(r.wire().empty()) << name << ": nothing is sent after the ESC";
       },
       [](PromptRun& r, int status, const std::string& name) {
         // Alt+X is read and put aside; the board's reset goes on.
         EXPECT_EQ(status, exitInstalled) << name;
         EXPECT_EQ(r.wire().size(), static_cast<std::size_t>(firstData + 40)) << name;
       }},
      {"retry",
       [](PromptRun& r, Typing t) {
         r.target.dataMask[3] = 0x00;  // every attempt fails
         r.keyAt(modePrompt, "s");
         r.typeAt(retryPrompt, t, 'p');
         // The second retry prompt comes only after a retry.
         r.keys.add("n", [&r] { return r.target.opens == 2 && r.showing(retryPrompt); });
       },
       [](PromptRun& r, int status, const std::string& name) {
         // ESC retries; the P then answers the new mode prompt.
         EXPECT_EQ(status, exitEchoErrors) << name;
         ASSERT_EQ(r.target.opens, 2) << name << ": no retry";
         EXPECT_EQ(modeByteOf(r.target.sessions[1]), 10) << name;
       },
       [](PromptRun& r, int status, const std::string& name) {
         // Alt+P is any other key: no retry.
         EXPECT_EQ(status, exitEchoErrors) << name;
         EXPECT_EQ(r.target.opens, 1) << name;
       }},
      {"exit",
       [](PromptRun& r, Typing t) {
         r.keyAt(modePrompt, "s");
         r.typeAt(exitPrompt, t, 'x');
         // A second ESC well after: only a run that did not end at the
         // first reads it.
         r.onceShown(exitPrompt, [&r] { r.keys.arriveAt("\x1b", r.clock.now + 5.0); });
       },
       [](PromptRun& r, int status, const std::string& name) {
         EXPECT_EQ(status, exitInstalled) << name;
         EXPECT_LT(r.clock.now - r.typedAt, 1.0)
             << name << ": the run did not end at the first ESC";
       },
       [](PromptRun& r, int status, const std::string& name) {
         // Alt+X does nothing; the later ESC ends the run.
         EXPECT_EQ(status, exitInstalled) << name;
         EXPECT_GT(r.clock.now - r.typedAt, 5.0) << name << ": Alt+X ended the run";
       }},
  };
  for (const Row& row : rows) {
    for (Typing t : {Typing::apart, Typing::ahead, Typing::together}) {
      const std::string name = std::string(row.prompt) + " prompt, " + nameOf(t);
      PromptRun run;
      row.setUp(run, t);
      const int status = run.start();
      if (t == Typing::together)
        row.altLetter(run, status, name);
      else
        row.escThenLetter(run, status, name);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << name << " screen:\n" << run.screen.text();
        return;
      }
    }
  }
}

// The run the fault was first seen in: ESC and P a second apart while the
// envoy goes down the line, both read at the retry prompt. ESC retries.
TEST(KeysAtPrompts, EscAndPTypedDuringTheEnvoyDownloadRetry) {
  PromptRun run;
  run.target.dataMask[3] = 0x00;
  run.keyAt(modePrompt, "s");
  run.keys.add("n", [&] { return run.target.opens == 2 && run.showing(retryPrompt); });
  double typedAt = 0;
  bool typed = false;
  run.waiter.beforeIdle = [&] {
    if (typed || !run.screen.shows("BOOTLOAD START")) return;
    typed = true;
    typedAt = run.clock.now;
    run.keys.arriveAt("\x1b", run.clock.now);
    run.keys.arriveAt("p", run.clock.now + 1.0);
  };
  double retryShown = 0;
  run.onceShown(retryPrompt, [&] {
    if (retryShown == 0) retryShown = run.clock.now;
  });
  EXPECT_EQ(run.start(), exitEchoErrors);
  ASSERT_TRUE(typed);
  EXPECT_GT(retryShown, typedAt + 1.0) << "both keys must have come before the retry prompt";
  ASSERT_EQ(run.target.opens, 2) << run.screen.text();
  EXPECT_EQ(modeByteOf(run.target.sessions[1]), 10);
}

}  // namespace
}  // namespace hc11::test
