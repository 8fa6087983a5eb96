/*
 * Gives the movie player its callbacks into the app (cached title lists, connection alerts, the
 * share sheet and a share's poster), each forwarded to the app's own helpers.
 */
#include "Classes/TitlePage/TLPlayerServices.h"

#include "AKMoviePlayer/AKMoviePlayerController.h"
#include "Classes/MainPage/TLTitleListCache.h"
#include "Classes/SocialNetwork/PlayerShareSheets.h"
#include "Classes/TLSettings.h"

void TLInstallPlayerServices() {
  // A static local's initializer runs only once, even under concurrent calls, so later calls
  // install nothing.
  static const bool installed = [] {
    AKMoviePlayerServices services;
    services.readListFile = [](const std::string& fileName) { return TLTitleListCache::read(fileName); };
    services.noServerItemDataAlert = [] { TLSettings::noServerItemDataAlert(); };
    services.showConnectionError = [](const ns::ErrorPtr& error) { TLSettings::showConnectionError(error); };
    services.openShareSheet = openPlayerShareSheet;
    services.sharedPosterFile = [](const std::string& image) { return TLSettings::sharedPosterFile(image); };
    AKMoviePlayerController::setServices(std::move(services));
    return true;
  }();
  (void)installed;
}
