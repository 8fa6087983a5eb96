#pragma once

#include <memory>

#include "Graphics/Context.h"
#include "UIKit/View.h"

namespace ui {

enum class ActivityIndicatorViewStyle { whiteLarge = 0, white = 1, gray = 2 };

// A spinner: white large (37 x 37), white or grey (20 x 20), twelve spokes in the style's colour.
// Hidden while stopped unless told otherwise. While animating it turns once a second on the
// screen (a presentation render); a model picture (a headless shot) shows it at rest.
class ActivityIndicatorView : public View {
 public:
  ActivityIndicatorView();
  std::shared_ptr<ActivityIndicatorView> initWithActivityIndicatorStyle(ActivityIndicatorViewStyle style);
  // White style at the given frame.
  std::shared_ptr<ActivityIndicatorView> initWithFrame(const cg::Rect& frame);

  ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  static cg::Size sizeForStyle(ActivityIndicatorViewStyle style);
  // The spoke a turning spinner shows at a moment (0 to 11), and the moment it moves on. Every
  // spinner, the status bar's too, turns on these same moments: two turning at once cost the
  // window one frame a step, not two.
  static int spokeAt(double now);
  static double nextSpokeAfter(double now);
  // Twelve round-ended spokes in `color` round the middle of `around`, from `inner` to `outer`
  // points out, each fainter than the one before from the one the step names. Unturned, a step is
  // drawn once where it falls on the context's pixels and copied after: a turning spinner costs
  // the window a copy a step, not twelve strokes.
  static void drawSpokes(cg::Context& context, const cg::Rect& around, double inner, double outer,
                         double lineWidth, const cg::Color& color, int step);
  // How far past `around` such spokes reach, their round ends smoothed.
  static double spokesReach(const cg::Rect& around, double outer, double lineWidth);
  cg::Size sizeThatFits(cg::Size) const override { return sizeForStyle(style_); }
  bool drawsContent() const override { return true; }
  void drawRect(const cg::Rect& rect) override;
  // A step changes no more than the spokes.
  double drawingMargin() const override;
  std::optional<double> nextPresentationChange(double now) const override;
  // The spoke it shows.
  std::uint64_t motionKey(std::optional<double> time) const override;
  void appendDumpAttributes(std::string& line) const override;

 private:
  ActivityIndicatorViewStyle style_ = ActivityIndicatorViewStyle::white;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace ui
