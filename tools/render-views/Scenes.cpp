/*
 * Each scene pairs a name with a device profile, a builder that returns a root view, and sometimes
 * a finish step. `all` holds the scene list and `find` picks a scene from it by name.
 * `renderScene` switches to the scene's device profile, then builds the view. It waits until the
 * pictures, network fetches and posted calls are settled, writes the PNG, runs the finish step and
 * restores the previous profile. The small scenes here set a few controls on a dark backdrop.
 * `playerAt` plays the programme's stream from an in-process sample service and pauses it at a
 * given time.
 */
#include "Scenes.h"

#include <chrono>

#include "CategoryScenes.h"
#include "Classes/AKActivityButton.h"
#include "Classes/MainPage/CustomPageControl.h"
#include "Classes/MainPage/StarRatingView.h"
#include "Classes/SegmentedBTN/CustomSegmentedControl.h"
#include "FacebookScenes.h"
#include "Foundation/RunLoop.h"
#include "HomeScenes.h"
#include "Media/PlayerLayer.h"
#include "MenuScenes.h"
#include "NTNetworking/NTNetworkActivityIndicatorManager.h"
#include "PlayerBarScenes.h"
#include "PlayerControllerScenes.h"
#include "RowScenes.h"
#include "SampleServer.h"
#include "SearchScenes.h"
#include "ShareScenes.h"
#include "UIKit/Image.h"
#include "UIKit/ViewRenderer.h"

namespace scenes {

namespace {

// Every scene built in this file starts from this opaque dark grey root (white 0.12, alpha 1), so
// its PNG has no transparent background. Its frame is the size of the rendered picture.
std::shared_ptr<ui::View> backdrop(double w, double h) {
  auto root = std::make_shared<ui::View>()->initWithFrame({0, 0, w, h});
  root->setBackgroundColor(ui::Color::colorWithWhite(0.12, 1));
  return root;
}

// Two buttons sit 56 points apart, at x = 10 and x = 66, so both states show in one picture.
std::shared_ptr<ui::View> activityButtons() {
  auto root = backdrop(120, 64);
  for (int i = 0; i < 2; ++i) {
    auto b = AKActivityButton::buttonWithType(ui::ButtonType::custom);
    b->setFrame({10 + 56.0 * i, 10, 44, 44});
    b->setImage(ui::Image::imageNamed("reloadBt"));
    b->setActivitiImage(ui::Image::imageNamed("reloadBtBg"));
    // Only the second button animates; the first stays idle.
    if (i == 1) b->startAnimating();
    root->addSubview(b);
  }
  return root;
}

// The 302 by 58 backdrop is sized around the control, and the centre (151, 29) set below is its
// middle.
std::shared_ptr<ui::View> segmentedControl() {
  auto root = backdrop(302, 58);
  // The third segment's title is null, and so are all three entries of the second array.
  auto control = std::make_shared<CustomSegmentedControl>()->initWithSegmentCount(
      3, ns::Array{"Популярные", "Новые", ns::Value::null()},
      ns::Array{ns::Value::null(), ns::Value::null(), ns::Value::null()}, 38, ns::Array{110, 90, 80},
      ui::Image::imageNamed("black_divider"), 10, ui::Image::imageNamed("segment_button"),
      ui::Image::imageNamed("segment_button_pressed"), 9000, {});
  control->setFont(ui::Font::fontWithName("PF Square Sans Pro", 16));
  control->setCenter({151, 29});
  root->addSubview(control);
  return root;
}

// The three big-style rows go at y = 6, 30 and 54 (24 apart) with ratings 0, 3 and 5. The
// small-style row goes below them at y = 72 with rating 4. The frames are given with zero size.
std::shared_ptr<ui::View> starRatings() {
  auto root = backdrop(140, 86);
  int ratings[] = {0, 3, 5};
  for (int i = 0; i < 3; ++i) {
    auto stars = std::make_shared<StarRatingView>()->initBigStyleWithFrame({10, 6 + 24.0 * i, 0, 0});
    stars->setRating(ratings[i]);
    root->addSubview(stars);
  }
  auto small = std::make_shared<StarRatingView>()->initSmallStyleWithFrame({10, 76 - 4, 0, 0});
  small->setRating(4);
  root->addSubview(small);
  return root;
}

// Five dots, with the third (index 2) current. The same builder serves both the tablet and the
// phone scene, so only the device profile differs between them.
std::shared_ptr<ui::View> pageControl() {
  auto root = backdrop(120, 36);
  auto dots = std::make_shared<CustomPageControl>()->initWithFrame({10, 0, 100, 36});
  dots->setNumberOfPages(5);
  dots->setCurrentPage(2);
  root->addSubview(dots);
  return root;
}

// A view backed by a player layer, as the player's own view is.
class PlayerView final : public ui::View {
 public:
  // The layer class is passed to the base so that `layer()` is a `PlayerLayer`; the `static_cast`
  // in `playerLayer` depends on it.
  PlayerView() : ui::View(ui::layerClassOf<av::PlayerLayer>()) {}
  av::PlayerLayer& playerLayer() const { return static_cast<av::PlayerLayer&>(*layer()); }
};

// Spins the main run loop until the condition holds or half a minute has passed.
bool spinUntil(const std::function<bool()>& condition) {
  // The condition is checked before each slice, so one that already holds returns true without
  // running the loop at all.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // It runs the current thread's loop in 50 ms slices, so timers and posted work move between
    // checks. The deadline is checked only between slices.
    ns::RunLoop::currentRunLoop()->runOnce(0.05);
  }
  return true;
}

// The programme's stream from an in-process sample service, paused at a time.
std::shared_ptr<ui::View> playerAt(double seconds) {
  // The server is started once, on the first call, and both player scenes share it after that. It
  // is held for the rest of the process.
  static auto server = [] {
    auto s = std::make_unique<sampleservice::Server>();
    s->start();
    return s;
  }();
  // The programme's HLS index for item 1001 on that server.
  auto url = ns::URL::URLWithString(server->url("/video/1001/index.m3u8"));
  auto item = av::PlayerItem::playerItemWithAsset(av::URLAsset::URLAssetWithURL(*url));
  auto player = av::Player::playerWithPlayerItem(item);
  auto root = backdrop(360, 220);
  auto view = std::make_shared<PlayerView>();
  view->initWithFrame({20, 20, 320, 180});
  view->setBackgroundColor(ui::Color::blackColor());
  view->playerLayer().setPlayer(player);
  root->addSubview(view);
  // It waits for the status to leave `unknown`, then accepts only `readyToPlay`. A timeout or a
  // failed item gives nullptr, which `renderScene` counts as a failed render.
  if (!spinUntil([&] { return item->status() != av::PlayerItemStatus::unknown; }) ||
      item->status() != av::PlayerItemStatus::readyToPlay)
    return nullptr;
  // The time is expressed in nanoseconds: a timescale of 1e9, so 3 seconds becomes 3,000,000,000.
  player->seekToTime(av::TimeMakeWithSeconds(seconds, 1'000'000'000));
  // It waits until the layer can show a frame, so the picture at the seek time is on screen before
  // rendering.
  if (!spinUntil([&] { return view->playerLayer().isReadyForDisplay(); })) return nullptr;
  return root;
}

}  // namespace

// The list is built on the first call and returned by reference afterwards. The scenes given
// `endPlayerScene` as a fourth member have a finish step; the others leave it empty.
const std::vector<Scene>& all() {
  static const std::vector<Scene> list = {
      {"activity-button", ui::DeviceProfile::tablet(), activityButtons},
      {"segmented-control", ui::DeviceProfile::tablet(), segmentedControl},
      {"star-rating", ui::DeviceProfile::tablet(), starRatings},
      {"page-control-pad", ui::DeviceProfile::tablet(), pageControl},
      {"page-control-phone", ui::DeviceProfile::phone(), pageControl},
      {"menu-pad", ui::DeviceProfile::tablet(), openMenuOverHomePage},
      {"menu-phone", ui::DeviceProfile::phone(), openMenuOverHomePage},
      {"home-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return homePage(ui::InterfaceOrientation::portrait); }},
      {"home-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return homePage(ui::InterfaceOrientation::landscapeLeft); }},
      {"home-phone", ui::DeviceProfile::phone(), [] { return homePage(ui::InterfaceOrientation::portrait); }},
      {"rubric-row-pad", ui::DeviceProfile::tablet(), homeRubricRow},
      {"rubric-row-phone", ui::DeviceProfile::phone(), homeRubricRow},
      {"facebook-login-pad", ui::DeviceProfile::tablet(), facebookLoginDialog},
      {"facebook-login-phone", ui::DeviceProfile::phone(), facebookLoginDialog},
      {"vkontakte-login-pad", ui::DeviceProfile::tablet(), vkontakteLoginSheet},
      {"vkontakte-login-phone", ui::DeviceProfile::phone(), vkontakteLoginSheet},
      {"vkontakte-editor-pad", ui::DeviceProfile::tablet(), vkontakteEditorSheet},
      {"vkontakte-editor-phone", ui::DeviceProfile::phone(), vkontakteEditorSheet},
      {"facebook-editor-pad", ui::DeviceProfile::tablet(), facebookEditorSheet},
      {"facebook-editor-phone", ui::DeviceProfile::phone(), facebookEditorSheet},
      {"player-0s", ui::DeviceProfile::tablet(), [] { return playerAt(0); }},
      {"player-3s", ui::DeviceProfile::tablet(), [] { return playerAt(3); }},
      {"player-inline-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return inlinePlayerBar(ui::InterfaceOrientation::landscapeLeft); }},
      {"player-inline-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return inlinePlayerBar(ui::InterfaceOrientation::portrait); }},
      {"player-inline-phone", ui::DeviceProfile::phone(),
       [] { return inlinePlayerBar(ui::InterfaceOrientation::portrait); }},
      {"player-inline-phone568", ui::DeviceProfile::phoneTall(),
       [] { return inlinePlayerBar(ui::InterfaceOrientation::portrait); }},
      {"player-fullscreen-adv-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return fullscreenBarsDuringAdvertisement(ui::InterfaceOrientation::landscapeLeft); }},
      {"player-fullscreen-adv-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return fullscreenBarsDuringAdvertisement(ui::InterfaceOrientation::portrait); }},
      {"player-fullscreen-adv-phone", ui::DeviceProfile::phone(),
       [] { return fullscreenBarsDuringAdvertisement(ui::InterfaceOrientation::landscapeLeft); }},
      {"player-fullscreen-adv-phone568", ui::DeviceProfile::phoneTall(),
       [] { return fullscreenBarsDuringAdvertisement(ui::InterfaceOrientation::landscapeLeft); }},
      {"player-fullscreen-loading-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return fullscreenBarsLoading(ui::InterfaceOrientation::landscapeLeft); }},
      {"player-fullscreen-loading-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return fullscreenBarsLoading(ui::InterfaceOrientation::portrait); }},
      {"player-fullscreen-loading-phone", ui::DeviceProfile::phone(),
       [] { return fullscreenBarsLoading(ui::InterfaceOrientation::landscapeLeft); }},
      {"player-fullscreen-loading-phone568", ui::DeviceProfile::phoneTall(),
       [] { return fullscreenBarsLoading(ui::InterfaceOrientation::landscapeLeft); }},
      {"player-start-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return playerStartButton(ui::InterfaceOrientation::portrait); }, endPlayerScene},
      {"player-start-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return playerStartButton(ui::InterfaceOrientation::landscapeLeft); }, endPlayerScene},
      {"player-start-phone", ui::DeviceProfile::phone(),
       [] { return playerStartButton(ui::InterfaceOrientation::portrait); }, endPlayerScene},
      {"player-advertisement-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return playerAdvertisement(ui::InterfaceOrientation::portrait); }, endPlayerScene},
      {"player-advertisement-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return playerAdvertisement(ui::InterfaceOrientation::landscapeLeft); }, endPlayerScene},
      {"player-advertisement-phone", ui::DeviceProfile::phone(),
       [] { return playerAdvertisement(ui::InterfaceOrientation::portrait); }, endPlayerScene},
      {"player-programme-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return playerProgrammeInline(ui::InterfaceOrientation::portrait); }, endPlayerScene},
      {"player-programme-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return playerProgrammeInline(ui::InterfaceOrientation::landscapeLeft); }, endPlayerScene},
      {"player-fullscreen-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return playerFullscreen(ui::InterfaceOrientation::portrait); }, endPlayerScene},
      {"player-fullscreen-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return playerFullscreen(ui::InterfaceOrientation::landscapeLeft); }, endPlayerScene},
      {"player-fullscreen-phone", ui::DeviceProfile::phone(),
       [] { return playerFullscreen(ui::InterfaceOrientation::portrait); }, endPlayerScene},
      {"player-vkontakte-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return playerVkontakteSheet(ui::InterfaceOrientation::landscapeLeft); }, endPlayerScene},
      {"player-vkontakte-phone", ui::DeviceProfile::phone(),
       [] { return playerVkontakteSheet(ui::InterfaceOrientation::portrait); }, endPlayerScene},
      {"category-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return categoryPage(ui::InterfaceOrientation::portrait, CategoryExtra::none); }},
      {"category-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return categoryPage(ui::InterfaceOrientation::landscapeLeft, CategoryExtra::none); }},
      {"category-pad-genres", ui::DeviceProfile::tablet(),
       [] { return categoryPage(ui::InterfaceOrientation::portrait, CategoryExtra::genres); }},
      {"category-pad-years-landscape", ui::DeviceProfile::tablet(),
       [] { return categoryPage(ui::InterfaceOrientation::landscapeLeft, CategoryExtra::years); }},
      {"category-pad-nothing-found", ui::DeviceProfile::tablet(),
       [] { return categoryPage(ui::InterfaceOrientation::portrait, CategoryExtra::nothingFound); }},
      {"search-pad-portrait", ui::DeviceProfile::tablet(),
       [] { return searchPage("город", ui::InterfaceOrientation::portrait); }},
      {"search-pad-landscape", ui::DeviceProfile::tablet(),
       [] { return searchPage("город", ui::InterfaceOrientation::landscapeLeft); }},
      {"search-phone", ui::DeviceProfile::phone(),
       [] { return searchPage("город", ui::InterfaceOrientation::portrait); }},
      {"search-phone-nothing", ui::DeviceProfile::phone(),
       [] { return searchPage("zzzzzz", ui::InterfaceOrientation::portrait); }},
      {"category-phone", ui::DeviceProfile::phone(), [] { return phoneCategoryPage(false); }},
      {"category-phone-panel", ui::DeviceProfile::phone(), [] { return phoneCategoryPage(true); }},
      {"picker-overlay", ui::DeviceProfile::phone(), dressedPicker},
  };
  return list;
}

// A linear search that returns the first scene with this name, or nullptr when none has it.
const Scene* find(const std::string& name) {
  for (const Scene& s : all())
    if (s.name == name) return &s;
  return nullptr;
}

bool renderScene(const Scene& scene, const std::string& path) {
  // `setProfile` returns the profile it replaces. That profile is put back at the end, so one
  // scene's device does not carry over to the next.
  ui::DeviceProfile previous = ui::Device::setProfile(scene.device);
  bool ok = false;
  {
    // The inner block lets `root` go before the finish step runs.
    auto root = scene.build();
    // The pictures the scene shows are decoded off the main thread before it is drawn, and the
    // posters of tiles that come near sight fetched.
    auto network = NTNetworkActivityIndicatorManager::sharedManager();
    // At most 4 rounds. Each round asks for the shown pictures, and stops the loop when none were
    // requested or the build gave null. Otherwise it waits up to 30 s for the decodes, network
    // activity and posted calls to drain. Another round is needed because loaded content can bring
    // new tiles into sight. After a timeout the loop simply goes on.
    for (int round = 0; root && round < 4 && ui::requestShownPictures(root) > 0; ++round)
      spinUntil([&] {
        return cg::detail::pixelRequestsPending() == 0 && network->activityCount() == 0 &&
               !ns::RunLoop::mainRunLoop()->pendingWork().postedCalls;
      });
    // This is false when the build returned null or the PNG could not be written. The device's
    // scale sets the pixel size.
    ok = root && ui::renderViewToPNG(root, path, scene.device.scale);
  }
  // The finish step runs even when the build or the render failed.
  if (scene.finish) scene.finish();
  ui::Device::setProfile(previous);
  return ok;
}

}  // namespace scenes
