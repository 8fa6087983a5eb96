// The picture workers, reached as the client reaches them: through Image::decode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "Fixtures.h"
#include "Graphics/DecodeMessage.h"
#include "Graphics/DecodeWorkers.h"
#include "Graphics/Image.h"
#include "support/MemoryGrowth.h"
#include "support/RunLoopSpin.h"

namespace {

using cg::Image;
using cg::ImagePtr;
using cg::detail::DecodeWorkerBounds;

ImagePtr decode(const std::string& bytes, cg::PixelBox box = {}) {
  return Image::decode(bytes.data(), bytes.size(), 1, box);
}

// Bounds lowered for one test, the usual ones back afterwards.
class PictureWorkerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    cg::detail::setDecodeWorkerTestHooks({});
    cg::detail::setDecodeWorkerBounds(cg::detail::defaultDecodeWorkerBounds());
  }

  // How many times a sanitizer stretches the workers' CPU bounds.
#if defined(__SANITIZE_THREAD__)
  static constexpr double kSlowdown = 16;
#elif defined(__SANITIZE_ADDRESS__)
  static constexpr double kSlowdown = 6;
#else
  static constexpr double kSlowdown = 1;
#endif

  // The CPU the workers ended so far took.
  static double childrenCPU() {
    cg::detail::endDecodeWorkers();
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }

  static DecodeWorkerBounds lowered(const std::function<void(DecodeWorkerBounds&)>& change) {
    DecodeWorkerBounds bounds = cg::detail::defaultDecodeWorkerBounds();
    change(bounds);
    return bounds;
  }

  // Four callers ask at once for a picture that passes the bound: its worker is ended with it
  // (at each of its tries, at most `attempts`: a picture past what an ordinary one costs is tried
  // again with its whole budget, and one whose worker failed it for what may be no fault of its
  // own once more on a fresh worker), none of them gets it, no other worker sees the bytes, and the
  // next picture decodes in a new worker.
  static void expectEndedWithItsPicture(const DecodeWorkerBounds& bounds, const std::string& bytes,
                                        unsigned attempts = 1, bool nextUnderTheseBounds = true) {
    cg::detail::setDecodeWorkerBounds(bounds);
    const auto before = cg::detail::decodeWorkerCounts();
    std::atomic<int> decoded{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
      callers.emplace_back([&] {
        if (decode(bytes)) ++decoded;
      });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(decoded.load(), 0);
    EXPECT_FALSE(decode(bytes)) << "asked again";
    auto after = cg::detail::decodeWorkerCounts();
    EXPECT_GE(after.jobs - before.jobs, 1u);
    EXPECT_LE(after.jobs - before.jobs, attempts) << "the same bytes are decoded once";
    EXPECT_EQ(after.ended - before.ended, after.jobs - before.jobs);
    if (!nextUnderTheseBounds) cg::detail::setDecodeWorkerBounds(cg::detail::defaultDecodeWorkerBounds());
    ImagePtr next = decode(fixtures::saved("png", 40, 30));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pixelWidth(), 40);
    EXPECT_EQ(cg::detail::decodeWorkerCounts().started - after.started, 1u) << "in a new worker";
  }
};

// The posters a service sends, up to 2000 x 3000 in any coding, decode within the workers'
// bounds, at their stored size and in the views the stored-pixels rule lets them be shown in.
TEST_F(PictureWorkerTest, OrdinaryPostersOfEveryCodingDecode) {
  // (So many of the largest posters at once pass what the workers may take together.)
  cg::detail::setDecodeWorkerBounds(lowered([](auto& b) { b.pageCPUSeconds = 3600; }));
  const std::string progressive = fixtures::progressiveJPEG(2000, 3000, true);
  const struct {
    const char* name;
    std::string bytes;
    cg::PixelBox box;
    int width, height;
  } cases[] = {
      {"progressive 4:4:4 jpeg", progressive, {}, 2000, 3000},
      {"progressive 4:4:4 jpeg on a tile", progressive, {450, 338}, 450, 675},
      {"smaller progressive 4:4:4 jpeg on a small tile",
       fixtures::progressiveJPEG(1400, 2100, true),
       {220, 120},
       220,
       330},
      {"16-bit interlaced png", fixtures::builtPNG(2000, 3000, true, true), {}, 2000, 3000},
      {"gif", fixtures::gif(2000, 3000), {}, 2000, 3000},
      {"256-colour gif", fixtures::gif256(2000, 3000), {}, 2000, 3000},
      {"bmp", fixtures::saved("bmp", 2000, 3000), {}, 2000, 3000},
      {"tiff", fixtures::saved("tiff", 2000, 3000), {}, 2000, 3000},
      {"baseline jpeg", fixtures::saved("jpeg", 2000, 3000), {}, 2000, 3000},
      {"ico", fixtures::saved("ico", 256, 256), {}, 256, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr image = decode(c.bytes, c.box);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), c.width);
    EXPECT_EQ(image->pixelHeight(), c.height);
    EXPECT_GT(image->colorAt(c.width / 8, c.height / 2).red, 0.9);
    EXPECT_GT(image->colorAt(c.width - c.width / 8, c.height / 2).blue, 0.9);
  }
}

TEST_F(PictureWorkerTest, AWorkerPastItsMemoryBoundIsEndedAndTakesOnlyItsPicture) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory leaves no room for an address-space limit; the client "
                  "watches a sanitized worker's resident memory instead";
#endif
  // Its coefficients alone take 35 MB.
  expectEndedWithItsPicture(lowered([](auto& b) { b.memoryBytes = 16 << 20; }),
                            fixtures::progressiveJPEG(2000, 3000, true));
}

// A picture may take the CPU a picture of its coding and stored size may cost, however far that
// is from the whole seconds the kernel counts.
TEST_F(PictureWorkerTest, AWorkerPastItsPicturesCPUBudgetIsEndedAndTakesOnlyItsPicture) {
  // Each scan costs a pass over the picture's blocks: a few decode, and half a million take about a
  // second, forty times what the budget allows a 128 x 128 JPEG (and a sanitizer stretches the
  // budget, not libjpeg's pass).
  ASSERT_TRUE(decode(fixtures::jpegRepeatingItsLastScan(128, 128, 3)));
  // (No deadline but the CPU's: only its budget may end the worker.)
  // It is tried within what an ordinary picture of its size costs, then once more with its whole
  // budget.
  expectEndedWithItsPicture(lowered([](auto& b) { b.wallSeconds = 3600; }),
                            fixtures::jpegRepeatingItsLastScan(128, 128, 500000), 2);
}

// A picture's budget is what one of its coding and size really costs, with room to spare: a JPEG
// of a million pixels, which libjpeg decodes in hundredths of a second, is ended within a fraction
// of what a GIF of that size may take. And a large picture is not refused for the workers' shared
// bound while nothing else counts against it, however small the bound.
TEST_F(PictureWorkerTest, APicturesBudgetIsWhatOneOfItsCodingAndSizeCosts) {
  cg::detail::setDecodeWorkerBounds(lowered([](auto& b) { b.wallSeconds = 3600; }));
  const double before = childrenCPU();
  // Its last scan a hundred thousand times over: half a minute of libjpeg's passes.
  EXPECT_FALSE(decode(fixtures::jpegRepeatingItsLastScan(1024, 1024, 100000)));
  // Its two tries (0.07 and 0.15 s) and the workers' starts; a GIF's would be 0.35 and 0.66 s.
  EXPECT_LT(childrenCPU() - before, 0.4 * kSlowdown);

  cg::detail::setDecodeWorkerBounds(lowered([](auto& b) { b.pageCPUSeconds = 0.001; }));
  // Both store four times the pixels any view counts as drawn at least (no box).
  const auto declined = cg::detail::decodeWorkerCounts().declined;
  EXPECT_TRUE(decode(fixtures::saved("jpeg", 1024, 1024, true))) << "alone";
  EXPECT_FALSE(decode(fixtures::saved("jpeg", 1024, 1000, true))) << "right after the first";
  EXPECT_EQ(cg::detail::decodeWorkerCounts().declined, declined + 1);
}

// A page whose every picture runs past what one of its size costs takes the workers no more
// together than their shared bound, however many pictures it has; an ordinary picture asked for
// while one of them decodes is decoded before it is tried again, and every ordinary one decodes.
TEST_F(PictureWorkerTest, HostilePicturesTogetherTakeTheSharedBoundAndOrdinaryOnesGoFirst) {
  cg::detail::setDecodeWorkerBounds(lowered([](auto& b) {
    b.workers = 1;
    b.pageCPUSeconds = 0.3;
    b.wallSeconds = 3600;
  }));
  // Each stores 8 times the pixels its view draws, and takes well over its whole budget (0.08 s),
  // even as a sanitizer stretches that (and not libjpeg's passes).
  const cg::PixelBox box{128, 128};
  auto hostile = [](int i) { return fixtures::jpegRepeatingItsLastScan(1024, 512, 100000 + i); };
  auto ordinary = [](int i) { return fixtures::saved("jpeg", 120 + i, 80); };
  const double before = childrenCPU();

  std::atomic<bool> first{false};
  std::thread firstCaller([&] {
    EXPECT_FALSE(decode(hostile(0), box));
    first = true;
  });
  ASSERT_TRUE(testsupport::spinUntil([] {
    for (pid_t pid : cg::detail::decodeWorkerPids()) {
      clockid_t clock;
      timespec used{};
      if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &used) == 0 && used.tv_nsec > 0) {
        return true;
      }
    }
    return false;
  }));
  ASSERT_TRUE(decode(ordinary(0), box));
  EXPECT_FALSE(first.load()) << "the ordinary picture waited for the hostile one";
  firstCaller.join();

  std::atomic<int> decoded{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c)
    callers.emplace_back([&, c] {
      for (int i = 1 + c; i <= 16; i += 4) {
        EXPECT_FALSE(decode(hostile(i), box));
        if (decode(ordinary(i), box)) ++decoded;
      }
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(decoded.load(), 16);
  // The bound, the ordinary pictures and the workers' starts.
  EXPECT_LT(childrenCPU() - before, (0.3 + 0.5) * kSlowdown);
}

// A picture decoded for a box is shared with whoever asks for the same bytes in the same box while
// anyone holds its pixels, an image dropped from memory and asked for again included; another box,
// or bytes whose pixels nobody holds any more, are decoded again.
TEST_F(PictureWorkerTest, TheSameBytesForTheSameBoxAreDecodedOnceWhileTheirPixelsAreHeld) {
  const std::string jpeg = fixtures::saved("jpeg", 240, 160);
  const cg::PixelBox box{120, 80};
  const auto before = cg::detail::decodeWorkerCounts().jobs;
  auto jobs = [&] { return cg::detail::decodeWorkerCounts().jobs - before; };
  ImagePtr first = decode(jpeg, box);
  ImagePtr again = decode(jpeg, box);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(jobs(), 1u);
  EXPECT_EQ(first->pixelBuffer(), again->pixelBuffer());
  ASSERT_TRUE(decode(jpeg, {60, 40}));
  EXPECT_EQ(jobs(), 2u) << "another box";

  ImagePtr onDemand = Image::decodeOnDemand(ns::Data(jpeg), 1, box);
  ASSERT_TRUE(onDemand);
  Image::purgeDecodedPixels();
  bool decoded = false;
  onDemand->requestPixels([&](bool ok) { decoded = ok; });
  ASSERT_TRUE(testsupport::spinUntil([&] { return decoded; }));
  EXPECT_EQ(onDemand->heldPixels(), first->pixelBuffer());
  EXPECT_EQ(jobs(), 2u) << "purged and taken back";

  std::weak_ptr<const std::vector<std::uint32_t>> pixels = first->pixelBuffer();
  first.reset();
  again.reset();
  onDemand.reset();
  // (The background decoding lets go of its image a moment after it has told of it.)
  ASSERT_TRUE(testsupport::spinUntil([&] { return pixels.expired(); }));
  ASSERT_TRUE(decode(jpeg, box));
  EXPECT_EQ(jobs(), 3u) << "held by nobody";
}

// Callers asking for the same bytes in two boxes at once (a poster shown in a tile and in the
// slider) each get the picture decoded for their own box, whichever is decoded first.
TEST_F(PictureWorkerTest, CallersOfTheSameBytesInAnotherBoxGetTheirOwnPicture) {
  const std::string poster = fixtures::progressiveJPEG(1400, 2100, true);
  const cg::PixelBox boxes[] = {{220, 120}, {450, 338}};
  std::vector<ImagePtr> images(8);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < images.size(); ++i)
    callers.emplace_back([&, i] { images[i] = decode(poster, boxes[i % 2]); });
  for (auto& caller : callers) caller.join();
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(images[i]);
    EXPECT_EQ(images[i]->pixelWidth(), i % 2 ? 450 : 220);
  }
}

TEST_F(PictureWorkerTest, AWorkerPastItsDeadlineIsEndedAndTakesOnlyItsPicture) {
  // No picture answers in no time; the next one comes with the usual deadline.
  expectEndedWithItsPicture(lowered([](auto& b) { b.wallSeconds = 0; }), fixtures::saved("png", 64, 64), 2,
                            false);
}

// A worker that dies between pictures (the system's memory killer, say) is replaced, and the
// client does not die with it.
TEST_F(PictureWorkerTest, AWorkerGoneWhileIdleIsReplaced) {
  const std::string png = fixtures::saved("png", 64, 48);
  ASSERT_TRUE(decode(png));
  for (pid_t pid : cg::detail::decodeWorkerPids()) {
    kill(pid, SIGKILL);
    // Dead, not yet reaped: a worker dying while it takes its picture would take the picture too.
    ASSERT_TRUE(testsupport::spinUntil([pid] {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string name, state;
      stat >> name >> name >> state;
      return state == "Z";
    }));
  }
  const auto before = cg::detail::decodeWorkerCounts();
  ImagePtr image = decode(fixtures::saved("jpeg", 64, 48));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 64);
  EXPECT_GE(cg::detail::decodeWorkerCounts().started - before.started, 1u);
  EXPECT_EQ(cg::detail::decodeWorkerCounts().ended, before.ended) << "its picture was not lost";
}

// The filter and the limits are in place in a worker serving the client, and what the filter
// forbids is refused.
TEST_F(PictureWorkerTest, AWorkerHoldsNothingButItsOwnDescriptors) {
  ASSERT_TRUE(decode(fixtures::saved("png", 8, 8)));
  auto pids = cg::detail::decodeWorkerPids();
  ASSERT_FALSE(pids.empty());
  const std::string proc = "/proc/" + std::to_string(pids.front());
  // Every thread of it: a filter holds only the threads it was installed on.
  std::size_t threads = 0;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task")) {
    std::ifstream status(task.path() / "status");
    std::string line, seccomp;
    while (std::getline(status, line))
      if (line.rfind("Seccomp:", 0) == 0) seccomp = line;
    EXPECT_EQ(seccomp, "Seccomp:\t2") << task.path();
    ++threads;
  }
  EXPECT_GE(threads, 1u);
  // Its standard ones, its channel and its two regions.
  auto descriptors = [&] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) ++count;
    return count;
  };
  EXPECT_TRUE(testsupport::spinUntil([&] { return descriptors() == 6; })) << descriptors();

  EXPECT_EQ(cg::detail::checkDecodeWorkerSandbox(), 0)
      << "escapes the filter let through (their names are on standard error)";
}

// A worker that lies, as one taken over by its picture would, is ended with its picture: the client
// takes only the answer to the request it made, of the size the picture's header and box call for,
// from a worker that asked for no signals, and stays unharmed (alive, holding none of what the
// worker claimed, the next picture decoded as it is). A worker that dies of something else costs
// its picture nothing: the picture is tried once more on a fresh worker.
TEST_F(PictureWorkerTest, AWorkerThatLiesOrDiesHarmsNeitherTheClientNorOtherPictures) {
  cg::detail::setDecodeWorkerTestHooks({VCC_LYING_PICTURE_WORKER_PATH, {}});
  cg::detail::setDecodeWorkerBounds(lowered([](auto& b) { b.workers = 1; }));
  const struct {
    int width;
    const char* worker;
    bool decodes;
  } cases[] = {
      {29, "answers a smaller picture", false},
      {30, "answers 8000 x 5000", false},
      {31, "answers, then answers again unasked", true},
      {32, "has the kernel signal the client at its next write", false},
      {33, "answers another request", false},
      {34, "is killed by the CPU limit's signal at once", true},
  };
  int next = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.worker);
    testsupport::PeakMemoryGrowth growth;
    ImagePtr image = decode(fixtures::saved("png", c.width, 20));
    EXPECT_EQ(bool(image), c.decodes);
    if (image) {
      EXPECT_EQ(image->pixelWidth(), c.width);
    }
    ImagePtr after = decode(fixtures::saved("png", ++next, 30));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pixelWidth(), next);
    EXPECT_EQ(after->pixelHeight(), 30);
    EXPECT_GT(after->colorAt(next - 4, 15).blue, 0.9);
    EXPECT_LT(growth.megabytes(), 40);
  }
}

// What a worker reads, and what the client reads back, is taken only when it is exactly a message.
TEST(DecodeMessageTest, OnlyWholeMessagesWithinTheirBoundsAreRead) {
  using namespace cg::detail;
  auto request = encodeRequest({450, 338, 1000});
  auto parsed = parseRequest(request.data(), request.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->boxWidth, 450);
  EXPECT_EQ(parsed->length, 1000u);
  EXPECT_FALSE(parseRequest(request.data(), request.size() - 1)) << "cut short";
  for (const DecodeRequest& bad : {DecodeRequest{-1, 10, 10}, DecodeRequest{10, 40000, 10},
                                   DecodeRequest{0, 0, 0}, DecodeRequest{0, 0, std::uint64_t{1} << 40}}) {
    auto bytes = encodeRequest(bad);
    EXPECT_FALSE(parseRequest(bytes.data(), bytes.size()))
        << bad.boxWidth << "x" << bad.boxHeight << " " << bad.length;
  }
  for (const DecodeReply& bad :
       {DecodeReply{true, 0, 10, 1}, DecodeReply{true, 40000, 40000, 1}, DecodeReply{true, 10, 10, 0},
        DecodeReply{true, 10, 10, 2}, DecodeReply{true, 10, 10, std::nan("")}}) {
    auto bytes = encodeReply(bad);
    EXPECT_FALSE(parseReply(bytes.data(), bytes.size()))
        << bad.width << "x" << bad.height << " " << bad.factor;
  }
  auto reply = encodeReply({true, 20, 10, 0.5, 7});
  auto back = parseReply(reply.data(), reply.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->height, 10);
  EXPECT_EQ(back->id, 7u);
  EXPECT_FALSE(parseReply(request.data(), request.size())) << "a request is no reply";
}

// An allocation failing while a picture's pixels are taken leaves nobody waiting for the bytes and
// no worker counted, however often it happens: the same bytes, asked again, decode. (Last: a
// caller left waiting would leave the workers taken.)
TEST_F(PictureWorkerTest, AnAllocationFailingWithAPictureLeavesNothingBehind) {
  std::atomic<int> failures{3};
  cg::detail::setDecodeWorkerTestHooks({"", [&] {
                                          if (failures-- > 0) throw std::bad_alloc();
                                        }});
  const std::string png = fixtures::saved("png", 48, 32);
  EXPECT_THROW(decode(png), std::bad_alloc);
  // Asked again on a thread of its own, so that a caller left waiting fails the test rather than
  // hanging it.
  auto asked = std::make_shared<std::promise<int>>();
  auto answer = asked->get_future();
  std::thread([asked, png] {
    int thrown = 0;
    for (int i = 0; i < 2; ++i) try {
        decode(png);
      } catch (const std::bad_alloc&) {
        ++thrown;
      }
    ImagePtr image = thrown == 2 ? decode(png) : nullptr;
    asked->set_value(image ? image->pixelWidth() : 0);
  }).detach();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "left waiting";
  EXPECT_EQ(answer.get(), 48);
}

}  // namespace
