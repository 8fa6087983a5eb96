/*
 * Builds the row of three share buttons and handles their taps. Facebook and Twitter go through
 * the system composer when its class is available. Otherwise they use the app's Facebook sheet or
 * the older tweet form, while VKontakte always opens its own web sheet over the page. A composer
 * gets the share message, the page's share URL and the poster read from sharePosterPath, and is
 * presented only once that read has delivered. On the tablet each action runs under
 * TLLogExceptions, while the phone runs it directly.
 */
#include <exception>
#include <functional>
#include <utility>

#include "Classes/SocialNetwork/FaceBookSender.h"
#include "Classes/SocialNetwork/VkontakteWebView.h"
#include "Classes/TLExceptionLog.h"
#include "Classes/TLImageFetch.h"
#include "Classes/TLSettings.h"
#include "Classes/TitlePage/TitlePageViewController.h"
#include "Foundation/Exception.h"
#include "Foundation/Format.h"
#include "UIKit/Button.h"
#include "UIKit/ComposeViewController.h"
#include "UIKit/Image.h"

// The share buttons under the header.

namespace {

// The tablet's actions log an exception and stop; the phone's have no guard.
void shareGuarded(bool guard, const std::function<void()>& block) {
  // block returns nothing, so this simply runs it unguarded and returns.
  if (!guard) return block();
  TLLogExceptions(block);
}

}  // namespace

// The three 43-point buttons stand at x 0, 50 and 100, 7 points apart. Each targets this page with
// its own member action.
void TitlePageViewController::loadSocialView(const cg::Rect& frame) {
  auto me = self<TitlePageViewController>();
  socialView_ = std::make_shared<ui::View>()->initWithFrame(frame);
  socialView_->setBackgroundColor(ui::Color::clearColor());
  struct ShareButton {
    double x;
    const char* image;
    void (TitlePageViewController::*action)();
  };
  for (const ShareButton& b : {ShareButton{0, "facebook.png", &TitlePageViewController::fbBtnClick},
                               ShareButton{50, "twitter.png", &TitlePageViewController::twBtnClick},
                               ShareButton{100, "vkontakte.png", &TitlePageViewController::vkBtnClick}}) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::custom);
    button->setFrame({b.x, 0, 43, 43});
    button->setImage(ui::Image::imageNamed(b.image), ui::ControlStateNormal);
    button->addTarget(me, b.action, ui::ControlEventTouchUpInside);
    socialView_->addSubview(button);
  }
  // Without the film view the row is built but never shown.
  if (filmView_) filmView_->addSubview(socialView_);
}

std::string TitlePageViewController::shareMessage(bool forVkontakte) const {
  // The title comes from the parsed record, so before titleRecordReceived has filled it the
  // message carries whatever stringFromObject gives for a missing key.
  return shareMessageForTitle(TLSettings::stringFromObject(titleParsedData_["title"]), forVkontakte);
}

std::string TitlePageViewController::shareMessageForTitle(const std::string& title, bool forVkontakte) {
  // The title is put in quotes and the service host goes into an http address ending in
  // /about/mobile.
  std::string message =
      ns::format("Смотрю  '%@' на мобильном http://%@/about/mobile", title, TLSettings::serviceHost());
  // Only the VKontakte message gets a trailing blank.
  if (forVkontakte) message += " ";
  return message;
}

std::string TitlePageViewController::sharePosterPath() const {
  // The poster follows senderInfo_, so after the player switches video it is the new item's
  // poster.
  return sharePosterForTitle(TLSettings::longFromObject(senderInfo_["id"]), isItemIsEpisode());
}

std::string TitlePageViewController::sharePosterForTitle(long long titleId, bool episode) {
  // The shared file is derived from the small poster's path: the episode one when the title is an
  // episode, the base video one otherwise.
  return TLSettings::sharedPosterFile(episode ? TLSettings::posterForEpisode(titleId)
                                              : TLSettings::posterForBaseVideo(titleId));
}

std::shared_ptr<VkontakteWebView> TitlePageViewController::openVkontakteSheet(ui::View& host, bool phone,
                                                                              std::string message,
                                                                              std::string filmURL,
                                                                              std::string poster) {
  auto sheet = std::make_shared<VkontakteWebView>()->initWithMessage(std::move(message), std::move(filmURL),
                                                                     std::move(poster));
  // When the sheet cannot be made, nullptr is returned and nothing is added to the host.
  if (!sheet) return nullptr;
  if (phone) sheet->setInPlayer(false);
  host.addSubview(sheet);
  return sheet;
}

std::shared_ptr<FaceBookSender> TitlePageViewController::openFacebookSheet(ui::View& host, bool phone,
                                                                           std::string message,
                                                                           std::string filmURL,
                                                                           std::string poster) {
  auto sheet = std::make_shared<FaceBookSender>()->initWithMessage(std::move(message), std::move(filmURL),
                                                                   std::move(poster));
  if (!sheet) return nullptr;
  // On the phone the sheet is marked as not being in the player before it is shown.
  if (phone) sheet->setInPlayer(false);
  host.addSubview(sheet);
  // Login starts as soon as the sheet is on screen, with no further tap.
  sheet->loginToFacebook();
  return sheet;
}

void TitlePageViewController::vkBtnClick() {
  // The lambda captures by reference, which holds because shareGuarded runs it before returning.
  shareGuarded(!isPhone(), [&] {
    openVkontakteSheet(*view(), isPhone(), shareMessage(true), shareUrlThisPage_, sharePosterPath());
  });
}

void TitlePageViewController::fbBtnClick() {
  shareGuarded(!isPhone(), [&] {
    if (ui::ComposeViewController::isClassAvailable()) {
      auto composer =
          ui::ComposeViewController::composeViewControllerForServiceType(ui::kServiceTypeFacebook);
      // A null composer makes presentComposer return, and the app's own sheet is not tried in its
      // place.
      presentComposer(composer);
      return;
    }
    openFacebookSheet(*view(), isPhone(), shareMessage(false), shareUrlThisPage_, sharePosterPath());
  });
}

void TitlePageViewController::twBtnClick() {
  shareGuarded(!isPhone(), [&] {
    // Without the system's composer the older tweet form is presented the same modal way.
    std::shared_ptr<ui::ComposeForm> composer;
    // Both forms go through presentComposer, so they get the same text, URL and poster.
    if (ui::ComposeViewController::isClassAvailable())
      composer = ui::ComposeViewController::composeViewControllerForServiceType(ui::kServiceTypeTwitter);
    else
      composer = std::make_shared<ui::TweetComposeViewController>()->init();
    presentComposer(composer);
  });
}

void TitlePageViewController::presentComposer(const std::shared_ptr<ui::ComposeForm>& composer) {
  // Nothing is shown for a null composer.
  if (!composer) return;
  composer->setInitialText(shareMessage(false));
  // The page's URL is attached only when it parses. The text is always the non-VKontakte message.
  if (auto url = ns::URL::URLWithString(shareUrlThisPage_)) composer->addURL(*url);
  // The poster is read off the main thread at the form's picture's pixels, whatever size its file
  // has; the form comes once it has been.
  std::weak_ptr<TitlePageViewController> weak = self<TitlePageViewController>();
  TLImageFetch::readImageForMain(sharePosterPath(), ui::ComposeForm::imageBox(),
                                 [weak, composer](const std::shared_ptr<ui::Image>& poster) {
                                   auto page = weak.lock();
                                   if (!page) return;
                                   // This callback runs later, outside the tap's guard, so it
                                   // guards again. The captured composer stays alive until the
                                   // poster has been read.
                                   shareGuarded(!page->isPhone(), [&] {
                                     composer->addImage(poster);
                                     page->presentViewController(composer, true);
                                   });
                                 });
}
