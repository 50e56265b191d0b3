// The tray on Linux desktops: a freedesktop StatusNotifierItem with a com.canonical.dbusmenu
// menu, over D-Bus with GDBus (no GTK).
//
// - A tray thread owns a private GMainContext and a private connection to the session bus
//   ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; never autolaunched). The
//   connection never ends the process when the bus goes away.
// - The item registers with org.kde.StatusNotifierWatcher (no auto-start, 2 s timeout); with
//   no watcher there is no tray. When a new watcher appears, the item registers again.
// - Menu ids are int32 per entry and stay with the entry across rebuilds (an entry is known
//   by its string id, else by its place and text), and an unchanged menu is not sent again:
//   tray hosts keep the items they show, instead of replacing all of them while one is being
//   clicked. An id is never given to another entry. A click pushes the entry's string id to
//   the menu-event queue once its reply has been sent.
// Not implemented: Activate / SecondaryActivate / Scroll do nothing (the menu is the item's
// only interaction), and no icon theme names are offered (the pixmap is always sent).
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "tray/tray_icon.h"

namespace gridlume {

namespace {

constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
// Serves as both the bus name and the interface name in the registration call.
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
// Bounds how long start(), and so the thread that creates the icon, waits for the watcher to
// answer.
constexpr int REGISTER_TIMEOUT_MS = 2000;

// GDBus checks incoming calls against these signatures before call() runs, so the format strings
// there and in get_property must change together with this text.
constexpr const char* INTROSPECTION = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewToolTip"/>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
  </interface>
</node>)XML";

// "_" marks a mnemonic in dbusmenu labels: a literal underscore is doubled.
std::string menu_label(const std::string& text) {
  // "my_preset" becomes "my__preset", which a host shows with one underscore.
  std::string label;
  for (const char c : text) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

// A menu entry with its D-Bus id.
struct Node {
  // `entry` points into MenuModel::menu and is valid only until that menu is replaced.
  std::int32_t id = 0;
  const TrayMenuEntry* entry = nullptr;  // none for the root
  std::vector<Node> children;
};

// The menu as the bus sees it: numbered entries.
struct MenuModel {
  // The members depend on each other: root's nodes point into `menu`, and by_id points at nodes
  // inside `root`. Copying a model would leave the copy pointing into the original; change it
  // through replace() only.
  TrayMenu menu;
  Node root;
  std::map<std::int32_t, const Node*> by_id;
  std::uint32_t revision = 0;

  // False when the menu is the one already there.
  bool replace(const TrayMenu& new_menu) {
    // Revision 0 means that no menu was set yet, so the first one is taken even if it is empty and
    // equals the initial value.
    if (revision > 0 && new_menu == menu) return false;
    // The order matters: number() stores addresses of entries in `menu`, so it must work on the
    // stored copy and not on the argument, and index() stores addresses of nodes, so `root` must
    // have its final place first.
    menu = new_menu;
    root = Node{0, nullptr, number(menu, "")};
    by_id.clear();
    index(root);
    ++revision;
    return true;
  }

 private:
  // Builds the nodes for one level and, through recursion, those below it. The kind is part of the
  // key: an item with id "quit" has the key "0#quit", while a submenu "Presets" without an id at
  // place 4 of the top level has "2/4:Presets". Entries of one kind in a menu need distinct string
  // ids, or they would share a number.
  std::vector<Node> number(const std::vector<TrayMenuEntry>& entries, const std::string& parent) {
    std::vector<Node> nodes;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TrayMenuEntry& entry = entries[i];
      const std::string key =
          std::to_string(static_cast<int>(entry.kind)) +
          (entry.id.empty() ? parent + "/" + std::to_string(i) + ":" + entry.text : "#" + entry.id);
      // A known key keeps its number and a new one takes next_id_. The counter moves on before the
      // recursion below, or the first new child would get its parent's number.
      auto [known, added] = ids_.try_emplace(key, next_id_);
      if (added) ++next_id_;
      nodes.push_back({known->second, &entry, number(entry.children, key)});
    }
    return nodes;
  }
  // Entries are not removed when they leave the menu, so a preset that comes back gets its old
  // number, and no number passes to something else. The map grows with each new key.
  std::map<std::string, std::int32_t> ids_;  // every entry ever shown, by its key
  // Starts at 1 because 0 is the root's id, under which hosts ask for the whole menu.
  std::int32_t next_id_ = 1;
  // Enters the node and everything below it, so that a request for an id needs no search through
  // the tree.
  void index(const Node& node) {
    by_id[node.id] = &node;
    for (const Node& child : node.children) index(child);
  }
};

// No list, or an empty one, asks for all properties.
bool wanted(GVariant* names, const char* name) {
  if (!names || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  // "&s" lends a string that belongs to `names`, so there is nothing to free, also on the early
  // return.
  const char* candidate;
  g_variant_iter_init(&iter, names);
  while (g_variant_iter_next(&iter, "&s", &candidate))
    if (g_strcmp0(candidate, name) == 0) return true;
  return false;
}

GVariant* node_properties(const Node& node, GVariant* names) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // The values arrive as floating references. The builder takes over those it is given; a value
  // that was not asked for must be sunk and released here, or it would leak.
  const auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name)) {
      g_variant_builder_add(&properties, "{sv}", name, value);
    } else {
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  // The root has no entry behind it; it only says that it has children. A separator likewise has
  // no label or state to report.
  if (!node.entry) {
    add("children-display", g_variant_new_string("submenu"));
  } else if (node.entry->kind == TrayMenuEntry::Kind::Separator) {
    add("type", g_variant_new_string("separator"));
  } else {
    add("label", g_variant_new_string(menu_label(node.entry->text).c_str()));
    add("enabled", g_variant_new_boolean(node.entry->enabled));
    add("visible", g_variant_new_boolean(true));
    if (node.entry->kind == TrayMenuEntry::Kind::Submenu)
      add("children-display", g_variant_new_string("submenu"));
  }
  return g_variant_builder_end(&properties);
}

// A depth of 0 gives the node without children, 1 adds its children but not theirs, and a negative
// depth stays -1 on the way down, so it never reaches 0 and the whole tree is given. The result is
// a floating reference for the caller to hand on.
GVariant* node_layout(const Node& node, int depth, GVariant* names) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0)
    for (const Node& child : node.children)
      g_variant_builder_add(&children, "v", node_layout(child, depth < 0 ? -1 : depth - 1, names));
  // "@a{sv}" takes a finished value, while the plain "av" takes the builder and ends it, so
  // `children` must not be ended separately.
  return g_variant_new("(i@a{sv}av)", node.id, node_properties(node, names), &children);
}

// ARGB32 in network byte order, as StatusNotifierItem wants it.
GVariant* pixmaps(const std::optional<RgbaImage>& image) {
  // A list with one picture, or an empty list when there is no image; the property's type stays
  // the same in both cases.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (image) {
    std::vector<std::uint8_t> argb(image->pixels.size());
    // Moves alpha from the end of each pixel to its front: the bytes 10, 20, 30, 255 become 255,
    // 10, 20, 30. The condition leaves out an incomplete last pixel instead of reading past the
    // end.
    for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
      argb[i] = image->pixels[i + 3];
      argb[i + 1] = image->pixels[i];
      argb[i + 2] = image->pixels[i + 1];
      argb[i + 3] = image->pixels[i + 2];
    }
    // The bytes are copied into the variant, so `argb` may go out of scope afterwards.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", image->width, image->height, bytes);
  }
  return g_variant_builder_end(&list);
}

// A variable that is set but empty counts as unset, and the socket path is offered only when the
// socket exists. Without either there is no address, and connect() fails.
std::optional<std::string> session_bus_address() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return address;
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    // Selects the exists() overload that reports errors here instead of throwing; a path that
    // can't be examined counts as absent.
    std::error_code error;
    if (std::filesystem::exists(socket, error)) return "unix:path=" + socket.string();
  }
  return std::nullopt;
}

// Takes over the error and frees it after copying the message, so the caller must not use the
// pointer again. A null error gives a general text.
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Two threads share this object. The tray thread owns the main context and answers the bus; the
// GUI thread changes the tooltip and the menu under the mutex and hands signals to the tray thread
// through emit(). The two setters need a start() that succeeded, because emit() uses the context
// made there.
class StatusNotifierItem : public TrayIcon {
 public:
  StatusNotifierItem(std::string tooltip, const TrayMenu& menu, std::optional<RgbaImage> image,
                     MenuEventQueue& events)
      : tooltip_(std::move(tooltip)), image_(std::move(image)), events_(events) {
    // No lock is needed: the tray thread doesn't exist before start().
    model_.replace(menu);
  }

  ~StatusNotifierItem() override {
    // loop_ is set only if connecting worked; after a failed start the context is already gone and
    // start() has joined the thread.
    if (loop_) {
      // Queued on the tray thread's context instead of called directly: start() can return before
      // the thread enters g_main_loop_run, and a quit made before that would be lost, leaving the
      // join below waiting forever.
      g_main_context_invoke(
          context_,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    if (thread_.joinable()) thread_.join();
  }

  // Runs the tray thread; returns once the item is on the bus and registered, or why not.
  Status start() {
    // The promise lives on this stack frame and is passed by reference, so run() may touch it only
    // until it sets the value. get() blocks until then, and also makes the members written by the
    // tray thread visible here.
    std::promise<Status> started;
    std::future<Status> result = started.get_future();
    thread_ = std::thread([this, &started] { run(started); });
    Status status = result.get();
    // After a failure run() skips the loop, cleans up and returns, so this join is short.
    if (!status && thread_.joinable()) thread_.join();
    return status;
  }

  Status set_tooltip(const std::string& tooltip) override {
    {
      std::lock_guard lock(mutex_);
      tooltip_ = tooltip;
    }
    // Sent after the lock is released, and without the text: a host that wants the new tooltip
    // reads the ToolTip property, which get_property answers from tooltip_.
    emit("org.kde.StatusNotifierItem", ITEM_PATH, "NewToolTip", nullptr);
    return success();
  }

  Status set_menu(const TrayMenu& menu) override {
    std::uint32_t revision;
    {
      std::lock_guard lock(mutex_);
      // An unchanged menu keeps its revision and sends no signal, so hosts don't fetch the layout
      // again.
      if (!model_.replace(menu)) return success();
      // Copied under the lock, so that the signal carries the revision of the menu just stored.
      revision = model_.revision;
    }
    // Parent 0 is the root: the whole layout is announced as changed.
    emit("com.canonical.dbusmenu", MENU_PATH, "LayoutUpdated", g_variant_new("(ui)", revision, 0));
    return success();
  }

 private:
  // The body of the tray thread: connects, reports the outcome, serves the bus until the
  // destructor quits the loop, then cleans up. The cleanup also runs after a failed connect(),
  // which may have stopped at any step, hence the null checks.
  void run(std::promise<Status>& started) {
    context_ = g_main_context_new();
    // GDBus delivers method calls and name-watch callbacks to the context that is the thread's
    // default when they are registered, so this must come before connect().
    g_main_context_push_thread_default(context_);
    Status status = connect();
    // Must be set before the promise is: the destructor decides by loop_ whether there is a loop
    // to quit.
    if (status) loop_ = g_main_loop_new(context_, FALSE);
    started.set_value(status);  // `started` is gone after this
    if (loop_) g_main_loop_run(loop_);
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (connection_) {
      for (const guint id : object_ids_) g_dbus_connection_unregister_object(connection_, id);
      // Writes out replies and signals still queued before the connection is given up.
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (node_info_) g_dbus_node_info_unref(node_info_);
    if (loop_) g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  Status connect() {
    const std::optional<std::string> address = session_bus_address();
    if (!address) return fail("no session bus");
    GError* error = nullptr;
    // The message-bus flag makes GDBus say hello to the bus, which assigns the unique name that
    // register_with_watcher() sends.
    connection_ = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) return fail(error_text(error));
    g_dbus_connection_set_exit_on_close(connection_, FALSE);  // a lost bus never ends the program

    node_info_ = g_dbus_node_info_new_for_xml(INTROSPECTION, &error);
    if (!node_info_) return fail(error_text(error));
    // There is no property setter, since the properties are all read-only.
    static const GDBusInterfaceVTable vtable = {
        &StatusNotifierItem::call, &StatusNotifierItem::get_property, nullptr, {}};
    // Both objects are exported before the watcher hears of the item, because a host may ask for
    // its properties and menu as soon as it is announced.
    for (const auto& [path, name] : {std::pair{ITEM_PATH, "org.kde.StatusNotifierItem"},
                                     std::pair{MENU_PATH, "com.canonical.dbusmenu"}}) {
      const guint id = g_dbus_connection_register_object(
          connection_, path, g_dbus_node_info_lookup_interface(node_info_, name), &vtable, this,
          nullptr, &error);
      if (!id) return fail(error_text(error));
      object_ids_.push_back(id);
    }
    // Without a watcher the start fails as a whole, so create() returns an error instead of an
    // icon that nobody shows.
    if (Status registered = register_with_watcher(); !registered) return registered;
    watch_id_ = g_bus_watch_name_on_connection(
        connection_, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
        &StatusNotifierItem::watcher_appeared, nullptr, this, nullptr);
    return success();
  }

  // Runs on the tray thread and blocks it until the watcher answers or the timeout passes. The
  // item is announced by the connection's unique name, so it needs no well-known bus name.
  Status register_with_watcher() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, WATCHER_NAME, "/StatusNotifierWatcher", WATCHER_NAME,
        "RegisterStatusNotifierItem",
        g_variant_new("(s)", g_dbus_connection_get_unique_name(connection_)), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, REGISTER_TIMEOUT_MS, nullptr, &error);
    if (!reply) return fail(error_text(error));
    g_variant_unref(reply);
    return success();
  }

  // A watcher that starts (again) knows nothing of this item.
  static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    // The watch also reports the watcher that was already there, which connect() has just
    // registered with; that first call only sets the flag. Each later one means a new owner of the
    // name and registers again. A failure is ignored, and the item waits for the next watcher.
    if (item->watcher_seen_) (void)item->register_with_watcher();
    item->watcher_seen_ = true;
  }

  // Emits a signal from the tray thread; callable from any thread.
  void emit(const char* interface, const char* path, const char* name, GVariant* parameters) {
    // Carries the arguments to the tray thread, since emit() may return before the signal goes
    // out. The three strings are kept as bare pointers, so callers must pass text that lives long
    // enough, as the literals used here do.
    struct Signal {
      StatusNotifierItem* item;
      const char* interface;
      const char* path;
      const char* name;
      GVariant* parameters;
    };
    // Sinking the floating parameters makes this the owner of one reference until the cleanup
    // callback below releases it.
    auto* signal = new Signal{this, interface, path, name,
                              parameters ? g_variant_ref_sink(parameters) : nullptr};
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<Signal*>(data);
          // The null destination broadcasts the signal to every listener.
          g_dbus_connection_emit_signal(s->item->connection_, nullptr, s->path, s->interface,
                                        s->name, s->parameters, nullptr);
          return G_SOURCE_REMOVE;
        },
        signal,
        [](gpointer data) {
          // A destroy notification rather than the end of the callback above: GLib also calls it
          // for a signal that is still queued when the context is destroyed, so the memory is
          // freed in either case.
          auto* s = static_cast<Signal*>(data);
          if (s->parameters) g_variant_unref(s->parameters);
          delete s;
        });
  }

  // Serves both interfaces. Both have a property named "Status" with different values, so the
  // interface must be told apart before the name.
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*,
                                const gchar* interface, const gchar* name, GError** error,
                                gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    const std::string property = name;
    if (g_strcmp0(interface, "com.canonical.dbusmenu") == 0) {
      if (property == "Version") return g_variant_new_uint32(3);
      if (property == "TextDirection") return g_variant_new_string("ltr");
      if (property == "Status") return g_variant_new_string("normal");
      if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    } else {
      if (property == "Category") return g_variant_new_string("Hardware");
      if (property == "Id") return g_variant_new_string("gridlume");
      if (property == "Title") return g_variant_new_string("Gridlume");
      if (property == "Status") return g_variant_new_string("Active");
      if (property == "WindowId") return g_variant_new_int32(0);
      if (property == "IconName") return g_variant_new_string("");
      // Read without the lock, because image_ is const.
      if (property == "IconPixmap") return pixmaps(item->image_);
      if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
      if (property == "Menu") return g_variant_new_object_path(MENU_PATH);
      if (property == "ToolTip") {
        // Only the tooltip can change while the thread runs. g_variant_new copies the text, so the
        // lock need not outlast the return.
        std::lock_guard lock(item->mutex_);
        GVariantBuilder no_pixmaps;
        g_variant_builder_init(&no_pixmaps, G_VARIANT_TYPE("a(iiay)"));
        return g_variant_new("(sa(iiay)ss)", "", &no_pixmaps, item->tooltip_.c_str(), "");
      }
    }
    // GDBus expects an error to be set whenever null is returned.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // Handles the methods of both objects on the tray thread. Each path must answer the invocation
  // exactly once, because every return function of GDBus takes over the invocation.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    const std::string name = method;
    // Held for the whole call: the nodes found through by_id point into the model, and set_menu()
    // on the GUI thread would replace them.
    std::lock_guard lock(item->mutex_);
    const MenuModel& model = item->model_;
    // Answers with an error; a host may still ask for an entry of a menu that has been replaced.
    const auto unknown = [&](std::int32_t id) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "no menu entry %d", id);
    };
    if (name == "GetLayout") {
      std::int32_t parent, depth;
      GVariant* names;
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      // Parent 0 finds the root; another id gives just the part of the menu below that entry.
      const auto found = model.by_id.find(parent);
      if (found == model.by_id.end()) {
        unknown(parent);
      } else {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", model.revision,
                                      node_layout(*found->second, depth, names)));
      }
      g_variant_unref(names);
    } else if (name == "GetGroupProperties") {
      GVariant *ids, *names;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      GVariantBuilder result;
      g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
      const auto add = [&](const Node& node) {
        g_variant_builder_add(&result, "(i@a{sv})", node.id, node_properties(node, names));
      };
      // No ids means every entry, the root included. Otherwise ids that are no longer known are
      // left out of the answer without an error.
      if (g_variant_n_children(ids) == 0) {
        for (const auto& [id, node] : model.by_id) add(*node);
      } else {
        GVariantIter iter;
        std::int32_t id;
        g_variant_iter_init(&iter, ids);
        while (g_variant_iter_next(&iter, "i", &id))
          if (const auto found = model.by_id.find(id); found != model.by_id.end())
            add(*found->second);
      }
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
      g_variant_unref(ids);
      g_variant_unref(names);
    } else if (name == "GetProperty") {
      std::int32_t id;
      const char* property;
      g_variant_get(parameters, "(i&s)", &id, &property);
      const auto found = model.by_id.find(id);
      if (found == model.by_id.end()) return unknown(id);
      // Builds the properties filtered down to the one asked for, then looks it up in the result.
      // Asking a separator for its "label" finds nothing and is answered with an error. The list
      // of one name is sunk because node_properties only reads it and doesn't take it over.
      GVariant* one_name = g_variant_new_strv(&property, 1);
      GVariant* properties =
          g_variant_ref_sink(node_properties(*found->second, g_variant_ref_sink(one_name)));
      GVariant* value = g_variant_lookup_value(properties, property, nullptr);
      if (value) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
      } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s", property);
      }
      g_variant_unref(properties);
      g_variant_unref(one_name);
    } else if (name == "Event") {
      std::int32_t id;
      const char* event;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      const auto found = model.by_id.find(id);
      if (found == model.by_id.end()) return unknown(id);
      // `event` is borrowed from the parameters, so the chosen id is worked out and copied before
      // the invocation is handed back.
      const std::optional<std::string> chosen = chosen_by(*found->second, event);
      g_dbus_method_invocation_return_value(invocation, nullptr);
      item->after_reply({chosen});
    } else if (name == "EventGroup") {
      GVariantIter* events;
      g_variant_get(parameters, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      // Gathered first and pushed only after the one reply that covers the whole group.
      std::vector<std::optional<std::string>> chosen;
      std::int32_t id;
      const char* event;
      GVariant* data;
      std::uint32_t timestamp;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &timestamp)) {
        const auto found = model.by_id.find(id);
        if (found == model.by_id.end()) {
          // An unknown id doesn't fail the group: it is listed in the reply, and the other events
          // still count.
          g_variant_builder_add(&errors, "i", id);
        } else {
          chosen.push_back(chosen_by(*found->second, event));
        }
        // Each step of the iteration hands out a new reference to the data, while the event name
        // is only borrowed.
        g_variant_unref(data);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
      item->after_reply(chosen);
    } else if (name == "AboutToShow") {
      // Nothing has to be prepared when a menu opens, since set_menu() announces changes when they
      // happen.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
      // A null builder stands for an empty array: no updates and no errors.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);  // ContextMenu, Activate, ...
    }
  }

  // The string id a click on this entry reports, if any.
  static std::optional<std::string> chosen_by(const Node& node, const char* event) {
    // Hovering, opening and closing also arrive as events and report nothing, as do the root,
    // separators, submenus and disabled entries. An enabled item reports its id even if that is
    // empty.
    if (g_strcmp0(event, "clicked") != 0 || !node.entry ||
        node.entry->kind != TrayMenuEntry::Kind::Item || !node.entry->enabled)
      return std::nullopt;
    return node.entry->id;
  }

  // Choices are carried out once the host has its reply: Quit ends the process at once, and a
  // host left waiting for a reply that never comes tears down the menu it is still showing.
  void after_reply(const std::vector<std::optional<std::string>>& chosen) {
    // Most events choose nothing; they skip the blocking flush.
    if (std::none_of(chosen.begin(), chosen.end(), [](const auto& id) { return id.has_value(); }))
      return;
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    // Pushed in the order in which the host sent the events.
    for (const auto& id : chosen)
      if (id) events_.push(*id);
  }

  std::mutex mutex_;  // the tooltip and the menu model: written by the GUI thread, read here
  std::string tooltip_;
  MenuModel model_;
  const std::optional<RgbaImage> image_;

  // Written by the tray thread before start() returns; after that the GUI thread reads context_
  // and loop_ without a lock.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_info_ = nullptr;
  std::vector<guint> object_ids_;
  guint watch_id_ = 0;
  // Used on the tray thread only, so it needs no lock.
  bool watcher_seen_ = false;
  // Belongs to the caller; choices can arrive until the destructor has joined the thread.
  MenuEventQueue& events_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const std::string& tooltip, const TrayMenu& menu,
                                                   const std::optional<RgbaImage>& image,
                                                   MenuEventQueue& events) {
  auto item = std::make_unique<StatusNotifierItem>(tooltip, menu, image, events);
  // On failure the item is destroyed here; its thread has already ended, and the reason goes to
  // the caller.
  if (Status started = item->start(); !started) return fail(started.error());
  return std::unique_ptr<TrayIcon>(std::move(item));
}

}  // namespace gridlume
