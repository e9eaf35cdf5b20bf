// Web pages shot by a headless browser. A document must never run scripts,
// read other files of the disk or reach the network when it is rendered:
// scripts are switched off in the profile, the page comes over http from a
// server of our own that is the browser's proxy for every request (loopback
// included) and serves only the document's folder, host names resolve
// nowhere, the background services of the browser are off, the profile is a
// fresh folder removed afterwards, and the browser is killed at the time
// limit.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "media.h"
#include "page_server.h"
#include "programs.h"

namespace platform::media {

std::string FindBrowserProgram() {
  if (const char* env = std::getenv("QUILLARY_BROWSER")) {
    // An empty or absent setting means there is no browser to run.
    return *env ? FindProgram(env) : std::string{};
  }
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    std::string found = FindProgram(name);
    if (!found.empty()) return found;
  }
  return {};
}

namespace {

// The browser's own start and the shot, beyond the page's loading time, before
// the browser is taken as hung and killed.
constexpr int kStartAllowanceMs = 60000;

bool ReadPng(const std::string& path, RgbImage& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb = std::move(pixels);
  return true;
}

}  // namespace

Status ShootWebPage(const WebShotRequest& request, RgbImage& out) {
  out = {};
  std::string browser = FindBrowserProgram();
  if (browser.empty()) return Status::kMissingComponent;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(request.path, ec)) return Status::kCannotOpen;
  const fs::path page = fs::canonical(request.path, ec);
  if (ec) return Status::kCannotOpen;
  const fs::path root = request.root.empty() ? page.parent_path() : fs::canonical(request.root, ec);
  if (ec) return Status::kCannotOpen;
  const fs::path relative = page.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return Status::kCannotOpen;
  detail::PageServer server(root.string());
  if (server.Port() == 0) return Status::kFailed;

  std::error_code noTemp;
  std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
  if (noTemp) temp = "/tmp";
  std::string profile = (temp / "quillary-web-XXXXXX").string();
  if (!mkdtemp(profile.data())) return Status::kFailed;
  // Scripts are switched off in the fresh profile's settings (the engine's
  // switch that turns off every script also stops the shot being taken).
  std::error_code made;
  std::filesystem::create_directories(profile + "/Default", made);
  {
    FILE* prefs = std::fopen((profile + "/Default/Preferences").c_str(), "wb");
    if (!prefs) {
      std::filesystem::remove_all(profile, made);
      return Status::kFailed;
    }
    std::fputs(
        "{\"profile\":{\"default_content_setting_values\":{\"javascript\":2,"
        "\"plugins\":2,\"popups\":2,\"geolocation\":2,\"notifications\":2}}}",
        prefs);
    std::fclose(prefs);
  }
  std::string shot = profile + "/shot.png";
  std::vector<std::string> argv = {
      browser,
      "--headless=new",
      "--no-sandbox",
      "--disable-gpu",
      "--hide-scrollbars",
      "--mute-audio",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-extensions",
      "--disable-default-apps",
      "--disable-sync",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      "--disable-breakpad",
      "--metrics-recording-only",
      "--no-pings",
      "--dns-prefetch-disable",
      "--disable-features=NetworkPrediction,OptimizationHints,MediaRouter,Translate,"
      "HttpsUpgrades",
      "--proxy-server=http://127.0.0.1:" + std::to_string(server.Port()),
      "--proxy-bypass-list=<-loopback>",
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      "--force-device-scale-factor=1",
      "--default-background-color=ffffffff",
      "--user-data-dir=" + profile,
      "--window-size=" + std::to_string(request.width) + "," + std::to_string(request.height),
      "--screenshot=" + shot,
      // Loading stops at the time limit and the page is shot as far as it came.
      "--timeout=" + std::to_string(request.timeoutMs),
      detail::PageServer::LinkOf(relative.generic_string()),
  };
  detail::RunResult run = detail::RunProgram(argv, request.timeoutMs + kStartAllowanceMs, false);
  Status status = Status::kFailed;
  if (run.started && !run.timedOut && ReadPng(shot, out)) status = Status::kOk;
  std::filesystem::remove_all(profile, ec);
  return status;
}

}  // namespace platform::media
