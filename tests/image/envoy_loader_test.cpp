// The envoy file fitted to the 256 bytes the boot ROM takes, whatever its
// length and whatever bytes it holds, and read no further than that: a file
// of gigabytes costs no more than one of 257 bytes.
#include "image/envoy_loader.h"

#include <gtest/gtest.h>

#include "support/generated_files.h"
#include "support/run_fixture.h"

namespace hc11::test {
namespace {

TEST(Envoy, FittedTo256BytesAndReadNoFurther) {
  // As 7 is odd, the 256 bytes take every value once (3, 10, 17 and on), line ends and 0x1A among
  // them; byte 256 is 3 again.
  auto byteAt = [](std::int64_t i) { return static_cast<int>((i * 7 + 3) & 0xFF); };
  std::string first256;
  for (int i = 0; i < 256; ++i) first256 += static_cast<char>(byteAt(i));
  struct Case {
    std::int64_t size;
    std::string image;
  };
  // Short files are filled up with 01 bytes, so 255 bytes gain one; longer ones are cut after byte
  // 255.
  const std::vector<Case> cases{
      {0, std::string(256, '\x01')},
      {255, first256.substr(0, 255) + '\x01'},
      {256, first256},
      {257, first256},
      {std::int64_t{64} << 20, first256},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    MadeUpFiles files(run.files);
    // Counts the bytes drawn from the generator, which holds a pointer to it, so it is declared
    // outside the lambda that makes the file.
    std::int64_t taken = 0;
    files.binary("kavlen.BIN") = [&] {
      return std::make_unique<GeneratedBytes>(c.size, byteAt, &taken);
    };
    Platform platform{run.screen, run.keys,   run.speaker, run.clock, files,
                      run.target, run.waiter, "",          true};
    RunState state(kavlenProfile);
    state.envoyFileName = "kavlen.BIN";
    loadEnvoy(state, platform);
    EXPECT_EQ(state.envoyImage, c.image) << c.size;
    // A short file is read to its end, 255 bytes of 255, and a longer one stops at 256.
    EXPECT_EQ(taken, std::min<std::int64_t>(c.size, 256))
        << c.size << " bytes: read no further than 256";
  }
}

TEST(Envoy, FittedToExactly256Bytes) {
  // The length is given because the first byte is NUL, where a plain C string would end. With 5
  // bytes kept as they are, 251 are left to fill.
  std::string mixed("\x00\x0D\x0A\x1A\xFF", 5);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", std::string(256, '\x01')},
      {std::string(255, 'a'), std::string(255, 'a') + '\x01'},
      {std::string(256, 'b'), std::string(256, 'b')},
      {std::string(256, 'c') + 'd', std::string(256, 'c')},
      {mixed, mixed + std::string(251, '\x01')},
  };
  for (const auto& [file, image] : cases) {
    ProgramRun run;
    // Here the bytes come from a real file on disk, opened through run.files, not from a
    // generator.
    run.dir.write("kavlen.BIN", file);
    RunState state(kavlenProfile);
    state.envoyFileName = "kavlen.BIN";
    Platform platform{run.screen, run.keys,   run.speaker, run.clock, run.files,
                      run.target, run.waiter, "",          true};
    loadEnvoy(state, platform);
    EXPECT_EQ(state.envoyImage, image) << file.size();
  }
}

}  // namespace
}  // namespace hc11::test
