/*
 * Reaches a block device through two blocking D-Bus calls: the first turns a device file name into
 * a daemon object path, the second opens that object. The builders compose the messages, while one
 * shared helper sends them and turns an error reply or a timeout into null. The descriptor travels
 * beside the reply body, in the message's descriptor list, and the caller of the open function has
 * to close it. A failure at either step yields -1 without a reason.
 */
#include "platform/fs/udisks_device.h"

#include <gio/gunixfdlist.h>

#include <memory>

namespace platform::fs::detail {
namespace {

// A call either answers within this time or the lock goes without it.
constexpr int kCallTimeoutMs = 5000;

struct Unref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// The reply to `call`, or null for no answer or an error reply.
Ref<GDBusMessage> Send(GDBusConnection* bus, GDBusMessage* call) {
  GError* error = nullptr;
  Ref<GDBusMessage> reply(g_dbus_connection_send_message_with_reply_sync(
      bus, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, &error));
  if (error) g_error_free(error);
  // An error reply from the daemon arrives as an ordinary message and leaves `error` unset, so the
  // message type has to be tested as well.
  if (!reply || g_dbus_message_get_message_type(reply.get()) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN)
    return nullptr;
  return reply;
}

}  // namespace

GDBusMessage* NewResolveDeviceCall(const std::string& device) {
  GDBusMessage* call = g_dbus_message_new_method_call(
      kUdisksName, kUdisksManagerPath, "org.freedesktop.UDisks2.Manager", "ResolveDevice");
  GVariantBuilder spec;
  g_variant_builder_init(&spec, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&spec, "{sv}", "path", g_variant_new_string(device.c_str()));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // g_variant_new ends both builders and the message takes the floating body, so nothing is left
  // to release here.
  g_dbus_message_set_body(call, g_variant_new("(a{sv}a{sv})", &spec, &options));
  return call;
}

GDBusMessage* NewOpenDeviceCall(const std::string& objectPath) {
  GDBusMessage* call = g_dbus_message_new_method_call(
      kUdisksName, objectPath.c_str(), "org.freedesktop.UDisks2.Block", "OpenDevice");
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "auth.no_user_interaction", g_variant_new_boolean(TRUE));
  g_dbus_message_set_body(call, g_variant_new("(sa{sv})", "r", &options));
  return call;
}

int OpenDeviceThroughDaemon(const std::string& device) {
  GError* error = nullptr;
  Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  if (error) g_error_free(error);
  if (!bus) return -1;

  Ref<GDBusMessage> resolve(NewResolveDeviceCall(device));
  Ref<GDBusMessage> found = Send(bus.get(), resolve.get());
  if (!found) return -1;
  GVariant* paths = g_dbus_message_get_body(found.get());
  if (!paths || !g_variant_is_of_type(paths, G_VARIANT_TYPE("(ao)"))) return -1;
  GVariant* list = g_variant_get_child_value(paths, 0);
  std::string objectPath;
  if (g_variant_n_children(list) > 0) {
    const gchar* first = nullptr;
    // "&o" lends a pointer into `list`, so the path is copied before the list is released.
    g_variant_get_child(list, 0, "&o", &first);
    if (first) objectPath = first;
  }
  g_variant_unref(list);
  if (objectPath.empty()) return -1;

  Ref<GDBusMessage> open(NewOpenDeviceCall(objectPath));
  Ref<GDBusMessage> opened = Send(bus.get(), open.get());
  if (!opened) return -1;
  GVariant* body = g_dbus_message_get_body(opened.get());
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(opened.get());
  if (!body || !fds || !g_variant_is_of_type(body, G_VARIANT_TYPE("(h)"))) return -1;
  // An "h" value is an index into the message's descriptor list, not a descriptor number.
  gint32 index = -1;
  g_variant_get(body, "(h)", &index);
  const int fd = g_unix_fd_list_get(fds, index, &error);  // a descriptor of our own
  if (error) g_error_free(error);
  return fd;
}

}  // namespace platform::fs::detail
