// The GNOME Files module: the recording columns and the "Talvolog Record" properties, served by
// the same column handler and property-sheet objects as the in-process servers.
#include <gio/gio.h>
#include <glib-object.h>
// The header declares the module entry points without C linkage.
extern "C" {
#include <nautilus-extension.h>
}

#include <array>
#include <string>

#include "platform/mounts.h"
#include "shellext/column_handler.h"
#include "shellext/prop_shl_ext.h"
#include "shellext/tag_info.h"

// The file manager looks the entry points up by name, which needs C linkage and a visible symbol.
#define TALVO_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace talvo::shellext;
using talvo::com::ComPtr;

// GObject allocates this zero-filled and runs no C++ constructor or destructor, so the member is a
// raw pointer rather than a ComPtr. parent must stay first, because GObject treats a pointer to
// the instance as a pointer to it.
struct TalvoExtension {
    GObject parent;
    IColumnProvider* columns;  // one reference, released in finalize
};

struct TalvoExtensionClass {
    GObjectClass parent;
};

GType s_type = 0;
GObjectClass* s_parentClass = nullptr;

// Indexed like the column handler's columns: getColumns publishes entry i as the attribute of
// column i, and columnsRead stores the text of column i under the same name. Reordering this list
// alone would put texts under the wrong headings, and a missing name would leave a null pointer.
constexpr const char* kAttributes[kColumnCount] = {
    "talvo_date",     "talvo_channel",  "talvo_ch_description", "talvo_activation", "talvo_ring",
    "talvo_duration", "talvo_outgoing", "talvo_incoming",       "talvo_pack",       "talvo_serial",
};

TalvoExtension* self(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, s_type, TalvoExtension);
}

GList* getColumns(NautilusColumnProvider* provider) {
    GList* list = nullptr;
    for (uint32_t i = 0; i < kColumnCount; ++i) {
        SHCOLUMNINFO info;
        if (self(provider)->columns->GetColumnInfo(i, &info) != talvo::com::S_OK) continue;
        const std::string name = std::string("TalvoColumns::") + kAttributes[i];
        NautilusColumn* column = nautilus_column_new(name.c_str(), kAttributes[i],
                                                     info.title.c_str(), info.description.c_str());
        // Setting a property the class lacks would make GObject log a warning, so xalign is looked
        // up first; 1.0 aligns to the right.
        if (info.fmt == ColumnAlign::Right &&
            g_object_class_find_property(G_OBJECT_GET_CLASS(column), "xalign"))
            g_object_set(column, "xalign", 1.0f, nullptr);
        list = g_list_append(list, column);
    }
    return list;
}

// The local path of a file the file manager shows; "" for folders and remote files.
std::string localPath(NautilusFileInfo* file) {
    if (nautilus_file_info_is_directory(file)) return {};
    GFile* location = nautilus_file_info_get_location(file);
    if (!location) return {};
    // Null when the location has no local path. The string is ours to free, and g_free accepts
    // null.
    char* path = g_file_get_path(location);
    g_object_unref(location);
    std::string result = path ? path : "";
    g_free(path);
    return result;
}

// One file's columns, read on a worker thread so that a folder of recordings on a slow disk
// never holds up the file manager. Files on network or offline mounts are not read at all.
struct Update {
    GObject* provider = nullptr;  // one reference each
    NautilusFileInfo* file = nullptr;
    GClosure* done = nullptr;
    std::string path;
    GCancellable* cancel = nullptr;
    std::array<std::string, kColumnCount> texts;
    std::array<bool, kColumnCount> have{};

    // Runs when the task drops its data, so these objects stay alive through both the read and the
    // report.
    ~Update() {
        g_object_unref(provider);
        g_object_unref(file);
        g_closure_unref(done);
        g_object_unref(cancel);
    }
};

// Runs on the worker thread and fills only the Update, whose results the main thread leaves alone
// until columnsRead, so no lock is needed. An early return leaves the have flags false; the task
// still finishes, and columnsRead then reports completion without texts unless the update was
// cancelled.
void readColumns(GTask*, gpointer, gpointer data, GCancellable*) {
    auto* u = static_cast<Update*>(data);
    if (g_cancellable_is_cancelled(u->cancel) || talvo::IsRemoteOrOfflinePath(u->path)) return;
    TagInfo info;
    if (!ReadTagForColumns(u->path, info)) return;
    for (uint32_t i = 0; i < kColumnCount; ++i) {
        VARIANT value;
        if (CTALVTagViewer::ColumnValue(i, info, &value) != talvo::com::S_OK) continue;
        u->texts[i] = SortableColumnText(i, info, value);
        u->have[i] = true;
    }
}

void columnsRead(GObject*, GAsyncResult* result, gpointer) {
    auto* u = static_cast<Update*>(g_task_get_task_data(G_TASK(result)));
    // A cancelled update is not reported: the file manager has forgotten its handle.
    if (g_cancellable_is_cancelled(u->cancel)) return;
    for (uint32_t i = 0; i < kColumnCount; ++i)
        if (u->have[i]) nautilus_file_info_add_string_attribute(u->file, kAttributes[i], u->texts[i].c_str());
    // Called even when nothing could be read, since the file manager waits for it after
    // NAUTILUS_OPERATION_IN_PROGRESS. The handle must be the one updateFileInfo gave out.
    nautilus_info_provider_update_complete_invoke(
        u->done, NAUTILUS_INFO_PROVIDER(u->provider),
        reinterpret_cast<NautilusOperationHandle*>(u->cancel), NAUTILUS_OPERATION_COMPLETE);
}

NautilusOperationResult updateFileInfo(NautilusInfoProvider* provider, NautilusFileInfo* file,
                                       GClosure* done, NautilusOperationHandle** handle) {
    const std::string path = localPath(file);
    // Anything but a local recording is finished at once: no handle is set and done is not
    // invoked.
    if (path.empty() || !IsRecordingExtension(path)) return NAUTILUS_OPERATION_COMPLETE;
    auto* u = new Update;
    u->provider = G_OBJECT(g_object_ref(provider));
    u->file = NAUTILUS_FILE_INFO(g_object_ref(file));
    u->done = g_closure_ref(done);
    u->path = path;
    u->cancel = g_cancellable_new();
    // The handle is the update's cancellable: cancelling it drops the report.
    *handle = reinterpret_cast<NautilusOperationHandle*>(u->cancel);
    // The task has no source object; the Update holds the references instead and belongs to the
    // task once set as its data. columnsRead is delivered in the main context of the calling
    // thread.
    GTask* task = g_task_new(nullptr, nullptr, columnsRead, nullptr);
    g_task_set_task_data(task, u, [](gpointer d) { delete static_cast<Update*>(d); });
    g_task_run_in_thread(task, readColumns);
    g_object_unref(task);
    return NAUTILUS_OPERATION_IN_PROGRESS;
}

void cancelUpdate(NautilusInfoProvider*, NautilusOperationHandle* handle) {
    // Only raises a flag: readColumns checks it before it reads, so a read already under way runs
    // to its end and columnsRead discards the result.
    if (handle) g_cancellable_cancel(reinterpret_cast<GCancellable*>(handle));
}

// AddPages drops its own reference after this call, so the page survives only through the one
// taken here.
bool collectPage(IRecordPage* page, void* data) {
    static_cast<std::vector<ComPtr<IRecordPage>>*>(data)->push_back(
        ComPtr<IRecordPage>::share(page));
    return true;
}

// Drives the property-sheet object as a host would: Initialize with the one path, then AddPages,
// then one model per page. A selection of several files, a folder or a file that is not a
// recording yields null, which is an empty list.
GList* getModels(NautilusPropertiesModelProvider*, GList* files) {
    if (g_list_length(files) != 1) return nullptr;
    const std::string path = localPath(NAUTILUS_FILE_INFO(files->data));
    // Asked on the file manager's main thread: a file on a network or offline mount is not read,
    // as for the columns, so that a slow mount cannot freeze the window.
    if (path.empty() || talvo::IsRemoteOrOfflinePath(path)) return nullptr;
    ComPtr<IShellExtInit> init;
    if (talvo::com::FAILED(
            talvo::com::createObject<CVXNPropShlExt>(IShellExtInit::kIid, init.put())))
        return nullptr;
    const DropList drop{{path}};
    if (init->Initialize(nullptr, &drop, nullptr) != talvo::com::S_OK) return nullptr;
    ComPtr<IShellPropSheetExt> sheet;
    init->QueryInterface(IShellPropSheetExt::kIid, sheet.put());
    std::vector<ComPtr<IRecordPage>> pages;
    if (!sheet || sheet->AddPages(&collectPage, &pages) != talvo::com::S_OK) return nullptr;
    GList* models = nullptr;
    for (const auto& page : pages) {
        GListStore* store = g_list_store_new(NAUTILUS_TYPE_PROPERTIES_ITEM);
        for (const PropertyRow& row : page->Rows()) {
            NautilusPropertiesItem* item =
                nautilus_properties_item_new(row.property.c_str(), row.value.c_str());
            // The store takes its own reference, so ours is released.
            g_list_store_append(store, item);
            g_object_unref(item);
        }
        models = g_list_append(
            models, nautilus_properties_model_new(page->Title().c_str(), G_LIST_MODEL(store)));
        g_object_unref(store);
    }
    return models;
}

void instanceInit(GTypeInstance* instance, gpointer) {
    void* columns = nullptr;
    talvo::com::createObject<CTALVTagViewer>(IColumnProvider::kIid, &columns);
    self(instance)->columns = static_cast<IColumnProvider*>(columns);
}

// Our reference goes before the call to the parent class, whose finalize tears down the GObject
// part of the instance.
void finalize(GObject* object) {
    if (IColumnProvider* columns = self(object)->columns) columns->Release();
    s_parentClass->finalize(object);
}

void classInit(gpointer klass, gpointer) {
    s_parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = finalize;
}

void columnProviderInit(gpointer iface, gpointer) {
    static_cast<NautilusColumnProviderInterface*>(iface)->get_columns = getColumns;
}

void infoProviderInit(gpointer iface, gpointer) {
    auto* info = static_cast<NautilusInfoProviderInterface*>(iface);
    info->update_file_info = updateFileInfo;
    info->cancel_update = cancelUpdate;
}

void propertiesProviderInit(gpointer iface, gpointer) {
    static_cast<NautilusPropertiesModelProviderInterface*>(iface)->get_models = getModels;
}

// Fields left at zero mean no callback. s_type must be set before the interfaces are added to it,
// and the local structures may go out of scope because GTypeModule copies them.
void registerType(GTypeModule* module) {
    GTypeInfo info{};
    info.class_size = sizeof(TalvoExtensionClass);
    info.class_init = classInit;
    info.instance_size = sizeof(TalvoExtension);
    info.instance_init = instanceInit;
    s_type = g_type_module_register_type(module, G_TYPE_OBJECT, "TalvoNautilusExtension", &info,
                                         GTypeFlags(0));
    const GInterfaceInfo columns{columnProviderInit, nullptr, nullptr};
    const GInterfaceInfo infos{infoProviderInit, nullptr, nullptr};
    const GInterfaceInfo properties{propertiesProviderInit, nullptr, nullptr};
    g_type_module_add_interface(module, s_type, NAUTILUS_TYPE_COLUMN_PROVIDER, &columns);
    g_type_module_add_interface(module, s_type, NAUTILUS_TYPE_INFO_PROVIDER, &infos);
    g_type_module_add_interface(module, s_type, NAUTILUS_TYPE_PROPERTIES_MODEL_PROVIDER,
                                &properties);
}

}  // namespace

TALVO_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module) {
    registerType(module);
}

// Nothing to release here: an instance gives up its column object in finalize.
TALVO_MODULE_EXPORT void nautilus_module_shutdown(void) {}

// The address handed out is that of a static, so it stays valid after the call; the value is 0
// until nautilus_module_initialize has run. One type carries all three interfaces.
TALVO_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
    *types = &s_type;
    *count = 1;
}
