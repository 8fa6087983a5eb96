extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Foundation/Clock.h"
#include "Foundation/RunLoop.h"
#include "Graphics/Context.h"
#include "Media/MediaError.h"
#include "Media/Pipeline.h"
#include "Media/PlayerLayer.h"
#include "Media/VideoWorkers.h"
#include "MediaTestSupport.h"
#include "support/LoopbackServer.h"

namespace {

using mediatest::clipFile;
using mediatest::MediaTest;

// The bytes of an MPEG-TS segment remuxed with each packet changed by `change` (its stream's
// type given): a real stream, bent as a broken or hostile encoder would bend it.
std::string remuxed(const std::string& ts,
                    const std::function<void(AVPacket*, AVMediaType, AVRational)>& change) {
  struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
  } reader{&ts};
  auto read = [](void* opaque, std::uint8_t* buffer, int size) -> int {
    auto* r = static_cast<Reader*>(opaque);
    const std::size_t n = std::min(std::size_t(size), r->bytes->size() - r->at);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, r->bytes->data() + r->at, n);
    r->at += n;
    return int(n);
  };
  auto* buffer = static_cast<unsigned char*>(av_malloc(4096));
  AVIOContext* in = avio_alloc_context(buffer, 4096, 0, &reader, read, nullptr, nullptr);
  AVFormatContext* input = avformat_alloc_context();
  input->pb = in;
  std::string out;
  if (avformat_open_input(&input, nullptr, av_find_input_format("mpegts"), nullptr) == 0 &&
      avformat_find_stream_info(input, nullptr) >= 0) {
    AVFormatContext* output = nullptr;
    avformat_alloc_output_context2(&output, nullptr, "mpegts", nullptr);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      AVStream* s = avformat_new_stream(output, nullptr);
      avcodec_parameters_copy(s->codecpar, input->streams[i]->codecpar);
      s->time_base = input->streams[i]->time_base;
    }
    avio_open_dyn_buf(&output->pb);
    AVDictionary* options = nullptr;
    // Every segment starts its own clock where the test says, not where the muxer would.
    av_dict_set(&options, "copyts", "1", 0);
    if (avformat_write_header(output, &options) >= 0) {
      AVPacket* packet = av_packet_alloc();
      while (av_read_frame(input, packet) >= 0) {
        const AVStream* from = input->streams[packet->stream_index];
        change(packet, from->codecpar->codec_type, from->time_base);
        av_packet_rescale_ts(packet, from->time_base, output->streams[packet->stream_index]->time_base);
        av_interleaved_write_frame(output, packet);
      }
      av_write_trailer(output);
      av_packet_free(&packet);
    }
    av_dict_free(&options);
    std::uint8_t* bytes = nullptr;
    const int length = avio_close_dyn_buf(output->pb, &bytes);
    out.assign(reinterpret_cast<const char*>(bytes), std::size_t(std::max(length, 0)));
    av_free(bytes);
    avformat_free_context(output);
  }
  avformat_close_input(&input);
  av_freep(&in->buffer);
  avio_context_free(&in);
  return out;
}

std::function<void(AVPacket*, AVMediaType, AVRational)> shiftedBy(double seconds) {
  return [seconds](AVPacket* p, AVMediaType, AVRational base) {
    const std::int64_t shift = std::llround(seconds / av_q2d(base));
    if (p->pts != AV_NOPTS_VALUE) p->pts += shift;
    if (p->dts != AV_NOPTS_VALUE) p->dts += shift;
  };
}

// Every parameter set of the picture destroyed: no picture decodes, the sound does.
void withoutParameterSets(AVPacket* p, AVMediaType type, AVRational) {
  if (type != AVMEDIA_TYPE_VIDEO) return;
  for (int i = 0; i + 4 < p->size; ++i)
    if (p->data[i] == 0 && p->data[i + 1] == 0 && p->data[i + 2] == 1) {
      const int nal = p->data[i + 3] & 0x1f;
      if (nal == 7 || nal == 8) p->data[i + 3] = (p->data[i + 3] & 0xe0) | 30;  // a kind no decoder knows
    }
}

testsupport::Reply segment(std::string bytes) {
  testsupport::Reply r = testsupport::Reply::text(std::move(bytes));
  r.contentType = "video/mp2t";
  return r;
}

// A media playlist of the segments, 4 seconds each, ended.
testsupport::Reply playlist(const std::vector<std::string>& names) {
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n";
  for (const auto& name : names) text += "#EXTINF:4,\n" + name + "\n";
  text += "#EXT-X-ENDLIST\n";
  testsupport::Reply r = testsupport::Reply::text(text);
  r.contentType = "application/vnd.apple.mpegurl";
  return r;
}

// The bounds of the workers for one test, the defaults again after it.
class BoundsScope {
 public:
  explicit BoundsScope(const av::detail::VideoWorkerBounds& bounds) {
    av::detail::setVideoWorkerBounds(bounds);
  }
  ~BoundsScope() { av::detail::setVideoWorkerBounds(av::detail::defaultVideoWorkerBounds()); }
};

// An item of `url` with its player, and a 320 x 180 layer showing it.
struct Playback {
  explicit Playback(const std::string& url)
      : item(
            av::PlayerItem::playerItemWithAsset(av::URLAsset::URLAssetWithURL(*ns::URL::URLWithString(url)))),
        player(av::Player::playerWithPlayerItem(item)),
        layer(av::PlayerLayer::playerLayerWithPlayer(player)) {
    layer->setFrame({0, 0, 320, 180});
  }
  // Whether the item becomes ready to play, rather than failing, within a minute.
  bool becomesReady() const {
    testsupport::spinUntil([&] { return item->status() != av::PlayerItemStatus::unknown; }, 60);
    return item->status() == av::PlayerItemStatus::readyToPlay;
  }
  std::shared_ptr<av::PlayerItem> item;
  std::shared_ptr<av::Player> player;
  std::shared_ptr<av::PlayerLayer> layer;
};

bool playsToReady(const std::string& url) { return Playback(url).becomesReady(); }

// A worker that passes one of its bounds, or dies, fails its own item with an error, and the next
// item plays: the client is unharmed.
TEST_F(MediaTest, AWorkerPastABoundOrDeadFailsOnlyItsItem) {
  struct Case {
    const char* name;
    std::function<void(av::detail::VideoWorkerBounds&)> bend;
    bool killWhenReady;
  } cases[] = {
      {"its memory", [](auto& b) { b.memoryBytes = 1 << 20; }, false},
      {"its CPU rate", [](auto& b) { b.cpuRate = 1e-4, b.cpuWindowSeconds = 0.5; }, false},
      {"its first picture's deadline", [](auto& b) { b.firstPictureSeconds = 1e-3; }, false},
      {"its death mid-film", [](auto&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int before = mediatest::settledMediaThreads();
    {
      auto bounds = av::detail::defaultVideoWorkerBounds();
      c.bend(bounds);
      BoundsScope scope(bounds);
      auto item = av::PlayerItem::playerItemWithAsset(asset("/video/1001/index.m3u8"));
      auto player = av::Player::playerWithPlayerItem(item);
      player->play();
      if (c.killWhenReady) {
        ASSERT_TRUE(waitForStatus(item));
        ASSERT_EQ(item->status(), av::PlayerItemStatus::readyToPlay);
        auto pids = av::detail::videoWorkerPids();
        ASSERT_EQ(pids.size(), 1u);
        kill(pids.front(), SIGKILL);
      }
      ASSERT_TRUE(testsupport::spinUntil([&] { return item->status() == av::PlayerItemStatus::failed; }, 60));
      ASSERT_TRUE(item->error());
      EXPECT_EQ(item->error()->domain(), av::kMediaErrorDomain);
    }
    EXPECT_TRUE(mediatest::mediaThreadsFallTo(before));
    EXPECT_TRUE(playsToReady(server_->url("/video/1001/index.m3u8"))) << "the next item plays";
  }
}

// The deadline counts the worker's own time: bytes slow to come are the network's, whose own
// time-outs rule.
TEST_F(MediaTest, TimeWaitingOnTheNetworkDoesNotCountTowardsTheFirstPicture) {
  auto bounds = av::detail::defaultVideoWorkerBounds();
  bounds.firstPictureSeconds = 0.5;
  BoundsScope scope(bounds);
  sampleservice::Override slow;
  slow.delaySeconds = 2;
  server_->setOverride("/video/1001/segment0.ts", slow);
  EXPECT_TRUE(playsToReady(server_->url("/video/1001/index.m3u8")));
}

// Streams made from the programme's own segments, bent: each plays, and picture and sound go on
// in order past the bend.
TEST(BentStreamTest, PicturesComeWhereverTheTimestampsJumpRunBackOrRepeat) {
  const std::string s0 = clipFile("programme/segment0.ts"), s1 = clipFile("programme/segment1.ts"),
                    s2 = clipFile("programme/segment2.ts");
  struct Case {
    const char* name;
    std::vector<std::string> segments;
  } cases[] = {
      {"a jump of 1000 s", {s0, remuxed(s1, shiftedBy(1000)), remuxed(s2, shiftedBy(1000))}},
      {"a run back of 100 s", {remuxed(s0, shiftedBy(100)), s1, s2}},
      {"the clock starting again", {s0, remuxed(s1, shiftedBy(-4)), remuxed(s2, shiftedBy(-8))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LoopbackServer server;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      names.push_back("s" + std::to_string(i) + ".ts");
      server.reply("/" + names.back(), segment(c.segments[i]));
    }
    server.reply("/p.m3u8", playlist(names));
    ns::ManualClock clock;
    Playback playback(server.url("/p.m3u8"));
    auto& [item, player, layer] = playback;
    ASSERT_TRUE(playback.becomesReady());
    player->play();
    // The programme's counter moves: each moment shows a picture of its own, none frozen.
    std::vector<std::vector<std::uint32_t>> shown;
    for (double at : {2.0, 6.0, 10.0}) {
      clock.advance(at - av::TimeGetSeconds(player->currentTime()));
      auto canvas = cg::Context::makeBitmap({320, 180}, true, 1);
      layer->drawInContext(*canvas);
      const auto* pixels = canvas->pixelData();
      shown.emplace_back(pixels, pixels + canvas->pixelStride() / 4 * canvas->pixelHeight());
    }
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_NE(shown[1], shown[2]);
  }
}

// A stream that claims a thousand pictures a second is drawn no more often than the window draws.
TEST(BentStreamTest, TheLayerAsksToDrawAtMostAtTheWindowsRate) {
  testsupport::LoopbackServer server;
  server.reply("/s.ts",
               segment(remuxed(clipFile("programme/segment0.ts"), [](AVPacket* p, AVMediaType, AVRational) {
                 if (p->pts != AV_NOPTS_VALUE) p->pts /= 40;
                 if (p->dts != AV_NOPTS_VALUE) p->dts /= 40;
                 p->duration /= 40;
               })));
  server.reply("/p.m3u8", playlist({"s.ts"}));
  ns::ManualClock clock;
  Playback playback(server.url("/p.m3u8"));
  auto& [item, player, layer] = playback;
  ASSERT_TRUE(playback.becomesReady());
  player->play();
  auto canvas = cg::Context::makeBitmap({320, 180}, true, 1);
  clock.advance(0.01);
  layer->drawInContext(*canvas);
  // However many pictures are decoded meanwhile, the next drawing is asked for no sooner.
  bool tooSoon = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!tooSoon && std::chrono::steady_clock::now() < until) {
    ns::RunLoop::currentRunLoop()->runOnce(0.01);
    auto next = layer->nextPictureChange(clock.now());
    tooSoon = next && *next < clock.now() + 1.0 / 60 - 1e-9;
  }
  EXPECT_FALSE(tooSoon);
}

// Segments that repeat one another's timestamps still fill only the read-ahead: the reading
// stops while the position stands still.
TEST(BentStreamTest, RepeatedTimestampsReadNoFurtherThanTheReadAhead) {
  testsupport::LoopbackServer server;
  server.reply("/s.ts", segment(clipFile("programme/segment0.ts")));
  server.reply("/p.m3u8", playlist(std::vector<std::string>(200, "s.ts")));
  Playback playback(server.url("/p.m3u8"));
  const auto& item = playback.item;
  ASSERT_TRUE(playback.becomesReady());
  // The read-ahead (15 s, four segments of 4 s) fills while the position stands at 0 (its end is
  // told in steps of a quarter of a second), and no more than it and the segment asked for ahead
  // is read for it.
  auto loaded = [&] {
    const auto& ranges = item->loadedTimeRanges();
    return ranges.empty() ? 0.0
                          : av::TimeGetSeconds(ranges[0].start) + av::TimeGetSeconds(ranges[0].duration);
  };
  ASSERT_TRUE(testsupport::spinUntil([&] { return loaded() >= 14.5; }, 60));
  EXPECT_LE(server.requestsTo("/s.ts").size(), 6u);
}

// The byte ranges of one file that a playlist names one after another are read on one
// connection, not one each.
TEST(BentStreamTest, RangesOfOneFileAreReadOnOneConnection) {
  const std::string ts = clipFile("programme/segment0.ts");
  const std::size_t third = ts.size() / 188 / 3 * 188;
  std::string text = "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:2\n";
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t from = i * third, length = i < 2 ? third : ts.size() - from;
    text +=
        "#EXTINF:1.3,\n#EXT-X-BYTERANGE:" + std::to_string(length) + "@" + std::to_string(from) + "\ns.ts\n";
  }
  text += "#EXT-X-ENDLIST\n";
  testsupport::LoopbackServer server;
  server.reply("/s.ts", segment(ts));
  testsupport::Reply list = testsupport::Reply::text(text);
  list.contentType = "application/vnd.apple.mpegurl";
  server.reply("/p.m3u8", list);
  auto item = av::PlayerItem::playerItemWithAsset(
      av::URLAsset::URLAssetWithURL(*ns::URL::URLWithString(server.url("/p.m3u8"))));
  auto player = av::Player::playerWithPlayerItem(item);
  ASSERT_TRUE(testsupport::spinUntil(
      [&] {
        const auto& ranges = item->loadedTimeRanges();
        return item->status() == av::PlayerItemStatus::readyToPlay && !ranges.empty() &&
               av::TimeGetSeconds(ranges[0].duration) >= 3.5;
      },
      60));
  EXPECT_EQ(server.requestsTo("/s.ts").size(), 1u);
}

// A picture that never decodes (its parameter sets destroyed) does not hold up the sound: the
// item becomes ready and plays.
TEST(BentStreamTest, VideoWhosePicturesDoNotDecodeStillPlaysItsSound) {
  testsupport::LoopbackServer server;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    names.push_back("s" + std::to_string(i) + ".ts");
    server.reply(
        "/" + names.back(),
        segment(remuxed(clipFile("programme/segment" + std::to_string(i) + ".ts"), withoutParameterSets)));
  }
  server.reply("/p.m3u8", playlist(names));
  EXPECT_TRUE(playsToReady(server.url("/p.m3u8")));
}

// Pictures come scaled down into the box they are shown in, and follow it when it changes: the
// picture standing still while paused too, without waiting for the next frame.
TEST_F(MediaTest, PicturesArriveAtTheBoxOfTheView) {
  av::detail::Pipeline::Options options;
  options.paced = false;
  options.boxWidth = 64;
  options.boxHeight = 64;
  av::detail::Pipeline pipeline(server_->url("/video/1001/clip.mp4"),
                                std::make_shared<av::detail::Timeline>(), options, {});
  auto first = pipeline.nextFrame();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->image->size(), (cg::Size{64, 36})) << "320 x 180 fitted into 64 x 64";
  pipeline.setBox(160, 160);
  bool grown = false;
  for (int i = 0; i < 100 && !grown; ++i) {
    auto next = pipeline.nextFrame();
    ASSERT_TRUE(next);
    grown = next->image->size() == cg::Size{160, 90};
  }
  EXPECT_TRUE(grown);

  cg::ImagePtr still;
  {
    options.paced = true;
    av::detail::Pipeline paused(server_->url("/video/1001/clip.mp4"),
                                std::make_shared<av::detail::Timeline>(), options, {});
    still = paused.frameAt(0, true, 30);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->size(), (cg::Size{64, 36}));
    paused.setBox(160, 160);
    still = paused.frameAt(0, true, 30);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->size(), (cg::Size{160, 90}));
  }
  // Shown from the memory the worker shared, the picture outlives the worker.
  EXPECT_EQ(still->pixelAt(80, 45) >> 24, 0xFFu);
}

// The worker's filter refuses what a decoder has no business doing.
TEST(VideoWorkerSandboxTest, TheFilterRefusesFilesSocketsAndProcesses) {
  EXPECT_EQ(av::detail::checkVideoWorkerSandbox(), 0)
      << "escapes the filter let through (their names are on standard error)";
}

}  // namespace
