#include "SceneSupport.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>

#include "Classes/MainPage/TLVideoItemPriviewBase.h"
#include "Foundation/RunLoop.h"
#include "SampleServer.h"
#include "UIKit/ActivityIndicatorView.h"
#include "UIKit/ViewRenderer.h"

namespace scenes {

namespace {

// Calls `visit` for each view of the tree whose picture can show in `root`: `clip` is what the
// clipping views above it leave, in `root`'s coordinates.
void eachShownView(const std::shared_ptr<ui::View>& view, const ui::View& root, const cg::Rect& clip,
                   const std::function<void(const std::shared_ptr<ui::View>&)>& visit) {
  if (view->isHidden() || view->alpha() <= 0.01) return;
  cg::Rect shown = view->convertRectToView(view->bounds(), &root).intersection(clip);
  if (shown.isEmpty()) {
    // A view's subviews may lie outside it unless it clips them.
    if (view->clipsToBounds()) return;
  } else {
    visit(view);
  }
  const cg::Rect inner = view->clipsToBounds() ? shown : clip;
  for (const auto& sub : view->subviews()) eachShownView(sub, root, inner, visit);
}

}  // namespace

namespace {
std::atomic<sampleservice::Server*> started{nullptr};
}  // namespace

sampleservice::Server& sampleService() {
  static sampleservice::Server* server = [] {
    auto* s = new sampleservice::Server();
    s->start();
    setenv("VCC_SERVICE_HOST", s->hostAndPort().c_str(), 1);
    started = s;
    return s;
  }();
  return *server;
}

void stopSampleService() {
  if (auto* server = started.load()) server->stop();
}

bool anyShownSpinnerTurning(const std::shared_ptr<ui::View>& root) {
  bool turning = false;
  eachShownView(root, *root, root->bounds(), [&](const std::shared_ptr<ui::View>& view) {
    if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(view))
      if (spinner->isAnimating()) turning = true;
  });
  return turning;
}

bool shownPostersIn(const std::shared_ptr<ui::View>& root) {
  // Drawn as a window is, so that tiles coming near sight fetch their posters.
  if (ui::requestShownPictures(root) > 0) return false;
  bool all = true;
  eachShownView(root, *root, root->bounds(), [&](const std::shared_ptr<ui::View>& view) {
    if (auto tile = std::dynamic_pointer_cast<TLVideoItemPriviewBase>(view))
      if (tile->imageUrl() && !tile->imageUrl()->empty() &&
          !tile->imageBt()->backgroundImageForState(ui::ControlStateNormal))
        all = false;
  });
  return all;
}

bool runUntil(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    ns::RunLoop::mainRunLoop()->runOnce(0.05);
  }
  return true;
}

}  // namespace scenes
