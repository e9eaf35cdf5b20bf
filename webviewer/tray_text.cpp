/*
 * Finds the switches in the joined command line and builds the hint and failure texts, whose CRLF
 * breaks are where TStartFrm::ShowServerStatus splits them for the log.
 */
#include "webviewer/tray_text.h"

#include "webviewer/web_util.h"

const char* const kPortInUseDetail = "指定のポートはすでに使われています。";
const char* const kPortDeniedDetail = "指定のポートを使う権限がありません。";
const char* const kServerRunningStatus = "正常動作中";

TCommandSwitches ReadCommandSwitches(const std::string& joined) {
  // The flags are independent: "/Config/Browser" sets both Config and Browser, and
  // TStartFrm::HandleCommandLine then lets Config win.
  const std::string text = LowerAscii(joined);
  TCommandSwitches s;
  s.Terminate = text.find("/terminate") != std::string::npos;
  s.Config = text.find("/config") != std::string::npos;
  s.Browser = text.find("/browser") != std::string::npos;
  s.Tray = text.find("/tray") != std::string::npos;
  return s;
}

std::string TrayHintText(const std::string& status) {
  return std::string(kWebAppTitle) + "サーバー" + "\r\n" + status;
}

std::string ServerFailureStatus(const std::string& detail) {
  std::string status = "サーバーは動作していません。設定を見直してください。";
  if (!detail.empty()) status += "\r\n(" + detail + ")";
  return status;
}
