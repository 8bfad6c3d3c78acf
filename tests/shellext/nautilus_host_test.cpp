// Loads the GNOME Files module through GModule, as the file manager does, and checks its columns,
// the values it gives the fixtures and the recording's properties, with no file manager running.
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>
#include <gtest/gtest.h>
extern "C" {
#include <nautilus-extension.h>
}

#include <cstdlib>
#include <map>
#include <string>

#include "support/temp_dir.h"
#include "tests/shellext/fixtures.h"

namespace {

// A file as the file manager would describe it.
struct FakeFile {
    // Has to stay the first member: GObject treats the start of the instance as the GObject
    // itself, and the casts between FakeFile*, GObject* and NautilusFileInfo* all rely on one
    // shared address.
    GObject parent;
    // Held by pointer because GObject hands out zero-filled memory and runs no C++ constructors;
    // newFile allocates both objects and fakeFinalize deletes them.
    std::string* path;
    gboolean directory;
    std::map<std::string, std::string>* attributes;
};
struct FakeFileClass {
    GObjectClass parent;
};

GType fakeFileType();

FakeFile* fake(NautilusFileInfo* info) {
    return reinterpret_cast<FakeFile*>(info);
}

// Runs when the last reference goes. The own data is deleted first, since the parent's finalize
// ends the object's life. The parent is looked up from the instance's actual class, so in a type
// derived from this one the lookup would lead back to this function.
void fakeFinalize(GObject* object) {
    auto* f = reinterpret_cast<FakeFile*>(object);
    delete f->path;
    delete f->attributes;
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void fakeFileInfoInit(gpointer iface, gpointer) {
    auto* i = static_cast<NautilusFileInfoInterface*>(iface);
    i->is_directory = [](NautilusFileInfo* f) { return fake(f)->directory; };
    // Makes a new GFile on each call, and the reference belongs to the caller.
    i->get_location = [](NautilusFileInfo* f) {
        return g_file_new_for_path(fake(f)->path->c_str());
    };
    // A second value for the same name replaces the first, so the size of the map is the number of
    // different attributes set.
    i->add_string_attribute = [](NautilusFileInfo* f, const char* name, const char* value) {
        (*fake(f)->attributes)[name] = value;
    };
}

GType fakeFileType() {
    // The static local runs the registration once; GLib refuses a second type with the same name.
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(FakeFileClass);
        info.class_init = [](gpointer klass, gpointer) {
            G_OBJECT_CLASS(klass)->finalize = fakeFinalize;
        };
        info.instance_size = sizeof(FakeFile);
        const GType t =
            g_type_register_static(G_TYPE_OBJECT, "TalvoTestFakeFile", &info, GTypeFlags(0));
        const GInterfaceInfo iface{fakeFileInfoInit, nullptr, nullptr};
        // The interface is added before the type is handed out, and so before the class is first
        // initialised, after which GLib no longer accepts it.
        g_type_add_interface_static(t, NAUTILUS_TYPE_FILE_INFO, &iface);
        return t;
    }();
    return type;
}

// The caller owns the one reference to the new file. Both pointers must be filled here, because
// the interface functions dereference them without a check.
NautilusFileInfo* newFile(const std::string& path, bool directory = false) {
    auto* f = static_cast<FakeFile*>(g_object_new(fakeFileType(), nullptr));
    f->path = new std::string(path);  // freed in fakeFinalize
    f->directory = directory;
    f->attributes = new std::map<std::string, std::string>();
    return NAUTILUS_FILE_INFO(f);
}

// The GTypeModule the file manager wraps around each extension module.
using InitializeFn = void (*)(GTypeModule*);
using ListTypesFn = void (*)(const GType**, int*);
// Kept at file scope because the load function below is a captureless lambda that receives only
// the GTypeModule. It must be set before g_type_module_use, which calls load.
InitializeFn s_initialize = nullptr;

// GTypeModule is abstract, so a host needs its own subclass. It adds no fields, hence the parent's
// class and instance sizes.
GType hostModuleType() {
    static GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(GTypeModuleClass);
        info.class_init = [](gpointer klass, gpointer) {
            auto* c = G_TYPE_MODULE_CLASS(klass);
            // Called by the first g_type_module_use. The extension gets the type module here and
            // registers its types against it; returning TRUE reports the load as done.
            c->load = [](GTypeModule* m) -> gboolean {
                s_initialize(m);
                return TRUE;
            };
            c->unload = [](GTypeModule*) {};
        };
        info.instance_size = sizeof(GTypeModule);
        return g_type_register_static(G_TYPE_TYPE_MODULE, "TalvoTestHostModule", &info,
                                      GTypeFlags(0));
    }();
    return type;
}

// The module is loaded and its extension object made once for the whole suite, and the tests share
// that object. They reach it through its column, info and properties provider interfaces and pass
// it fake files.
class NautilusHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Local binding keeps the module's symbols out of the global scope, so its entry points
        // are looked up by name below.
        s_module = g_module_open(NAUTILUS_MODULE_PATH, G_MODULE_BIND_LOCAL);
        ASSERT_NE(s_module, nullptr) << g_module_error();
        gpointer init = nullptr, list = nullptr;
        ASSERT_TRUE(g_module_symbol(s_module, "nautilus_module_initialize", &init));
        ASSERT_TRUE(g_module_symbol(s_module, "nautilus_module_list_types", &list));
        s_initialize = reinterpret_cast<InitializeFn>(init);
        auto* typeModule = G_TYPE_MODULE(g_object_new(hostModuleType(), nullptr));
        // Must come before the types are listed: this is the call that runs
        // nautilus_module_initialize, and g_object_new needs a registered type.
        ASSERT_TRUE(g_type_module_use(typeModule));
        const GType* types = nullptr;
        int count = 0;
        reinterpret_cast<ListTypesFn>(list)(&types, &count);
        ASSERT_EQ(count, 1);
        s_extension = g_object_new(types[0], nullptr);
    }
    static void TearDownTestSuite() {
        if (s_extension) g_object_unref(s_extension);
        s_extension = nullptr;  // the module stays loaded: its type stays registered
    }

    // The attributes the extension gives one file. A recording is read on a worker thread: the
    // update is in progress until its closure runs on the main context.
    static std::map<std::string, std::string> attributesOf(NautilusFileInfo* file) {
        static int completions = 0;
        // The captureless lambda becomes a plain C callback through the unary plus. It can't
        // capture, so it reports through the static counter.
        GClosure* done = g_cclosure_new(
            G_CALLBACK(+[](NautilusInfoProvider*, NautilusOperationHandle*,
                           NautilusOperationResult result, gpointer) {
                EXPECT_EQ(result, NAUTILUS_OPERATION_COMPLETE);
                ++completions;
            }),
            nullptr, nullptr);
        // g_cclosure_new sets no marshaller, and a closure without one can't be invoked. The
        // generic one builds the C call from the argument values it is given.
        g_closure_set_marshal(done, g_cclosure_marshal_generic);
        // A new closure is floating. Taking a reference and then sinking it leaves exactly one
        // that belongs to this function, so the closure lives until the unref below whatever the
        // provider does with its own references.
        g_closure_ref(done);
        g_closure_sink(done);
        NautilusOperationHandle* handle = nullptr;
        // Read before the call, so that a completion is noticed however early it comes. Comparing
        // with the earlier value also lets the static counter run on from one file to the next.
        const int before = completions;
        const NautilusOperationResult r = nautilus_info_provider_update_file_info(
            NAUTILUS_INFO_PROVIDER(s_extension), file, done, &handle);
        // The wait blocks in the main context and has no time limit: an extension that reports an
        // update in progress but never invokes the closure hangs the test instead of failing it.
        if (r == NAUTILUS_OPERATION_IN_PROGRESS) {
            EXPECT_NE(handle, nullptr);
            while (completions == before) g_main_context_iteration(nullptr, TRUE);
        } else {
            EXPECT_EQ(r, NAUTILUS_OPERATION_COMPLETE);
        }
        g_closure_unref(done);
        // Copied before the unref, which drops the last reference held here and lets fakeFinalize
        // delete the map.
        auto result = *fake(file)->attributes;
        g_object_unref(file);
        return result;
    }
    static std::map<std::string, std::string> attributesOf(const std::string& path) {
        return attributesOf(newFile(path));
    }

    // name/value rows of each properties model for the files selected together.
    static std::vector<std::vector<std::pair<std::string, std::string>>> models(
        const std::vector<std::string>& paths) {
        GList* files = nullptr;
        // Each list entry holds the only reference made by newFile; it is released with the list
        // at the end.
        for (const auto& p : paths) files = g_list_append(files, newFile(p));
        GList* list = nautilus_properties_model_provider_get_models(
            NAUTILUS_PROPERTIES_MODEL_PROVIDER(s_extension), files);
        std::vector<std::vector<std::pair<std::string, std::string>>> result;
        // A null list is GLib's empty list, so no model at all gives an empty result, while a
        // model without rows gives one empty entry. The tests tell the two apart.
        for (GList* l = list; l; l = l->next) {
            auto* model = NAUTILUS_PROPERTIES_MODEL(l->data);
            EXPECT_STREQ(nautilus_properties_model_get_title(model), "Talvolog Record");
            GListModel* items = nautilus_properties_model_get_model(model);
            auto& rows = result.emplace_back();
            for (guint i = 0; i < g_list_model_get_n_items(items); ++i) {
                // g_list_model_get_item returns a new reference. The name and value belong to the
                // item, so they are copied into the row before it is released.
                auto* item = NAUTILUS_PROPERTIES_ITEM(g_list_model_get_item(items, i));
                rows.emplace_back(nautilus_properties_item_get_name(item),
                                  nautilus_properties_item_get_value(item));
                g_object_unref(item);
            }
        }
        g_list_free_full(list, g_object_unref);
        g_list_free_full(files, g_object_unref);
        return result;
    }

    static inline GModule* s_module = nullptr;
    static inline gpointer s_extension = nullptr;
};

}  // namespace

TEST_F(NautilusHost, OffersTheTenColumns) {
    GList* columns = nautilus_column_provider_get_columns(NAUTILUS_COLUMN_PROVIDER(s_extension));
    // Fatal on a mismatch, because the index 8 used below needs at least nine entries.
    ASSERT_EQ(g_list_length(columns), 10u);
    std::vector<std::string> labels, attributes;
    for (GList* l = columns; l; l = l->next) {
        char *label = nullptr, *attribute = nullptr;
        // g_object_get returns string properties as fresh copies, which is why both are freed
        // after being stored.
        g_object_get(l->data, "label", &label, "attribute", &attribute, nullptr);
        labels.emplace_back(label);
        attributes.emplace_back(attribute);
        g_free(label);
        g_free(attribute);
    }
    g_list_free_full(columns, g_object_unref);
    EXPECT_EQ(labels.front(), "Date (VXN)");
    EXPECT_EQ(labels[8], "Pack (VXN)");
    EXPECT_EQ(attributes[8], "talvo_pack");
}

TEST_F(NautilusHost, ValuesOfTheFixtures) {
    using Map = std::map<std::string, std::string>;
    const auto tagged = attributesOf(shellextFixture("tagged.flac"));
    EXPECT_EQ(tagged.at("talvo_pack"), "FLAC 16 Crypto");
    EXPECT_EQ(tagged.at("talvo_channel"), "03");  // sorts as a number among "10", "11"
    EXPECT_EQ(tagged.at("talvo_date").size(), 16u);  // "YYYY-MM-DD hh:mm" sorts by time
    EXPECT_EQ(tagged.at("talvo_activation"), "outgoing/continue");
    EXPECT_EQ(tagged.at("talvo_serial"), "1234-5678-9ABC");
    EXPECT_EQ(tagged.size(), 10u);
    // Comparing whole maps also proves that no other attribute is set: without a tag just the pack
    // type is known.
    EXPECT_EQ(attributesOf(shellextFixture("untagged.wav")), (Map{{"talvo_pack", "PCM 16"}}));
    EXPECT_EQ(attributesOf(shellextFixture("recording.mp3")), Map{});
    EXPECT_EQ(attributesOf(shellextFixture("missing.wav")), Map{});
    // The path is the one that gave ten values above; only the directory flag differs, so
    // is_directory has to decide.
    EXPECT_EQ(attributesOf(newFile(shellextFixture("tagged.flac"), true)), Map{});  // a folder
}

TEST_F(NautilusHost, PropertiesOfOneRecording) {
    const auto one = models({shellextFixture("tagged_pcm.wav")});
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(one[0].size(), 12u);
    EXPECT_EQ(one[0][1], std::make_pair(std::string("Channel"), std::string("3 Reception")));
    EXPECT_EQ(one[0][10], std::make_pair(std::string("Ratio"), std::string("1:1")));
    // Two rows are left without a tag, against twelve with one.
    EXPECT_EQ(models({shellextFixture("untagged.fla")})[0].size(), 2u);
    EXPECT_TRUE(
        models({shellextFixture("tagged_pcm.wav"), shellextFixture("tagged.flac")}).empty());
    EXPECT_TRUE(models({shellextFixture("recording.mp3")}).empty());
    // Asked on the file manager's main thread: a file on a network mount is not read, as for
    // the columns (a readable one would give a page, an unreadable one an empty page).
    EXPECT_TRUE(
        models({"/run/user/1000/gvfs/smb-share:server=unit,share=rec/103015AB.wav"}).empty());
}

namespace {

// A recording whose tag holds these figures and this description, made from the tagged fixture.
std::string taggedRecording(const TempDir& dir, const std::string& name, const char time[6],
                            const std::string& description, uint32_t ms) {
    std::string wav = readFile(shellextFixture("tagged_pcm.wav"));
    // Skips the four-byte chunk name and its four-byte length, so the offsets below count from the
    // start of the tag's data.
    const size_t tag = wav.find("talv") + 8;
    // Padded with blanks and cut to exactly 20 bytes: "Reception" gets 11 blanks. A replacement of
    // another length would shift the fields behind it.
    wav.replace(tag + 24, 20, (description + std::string(20, ' ')).substr(0, 20));
    wav.replace(tag + 54, 6, std::string(time, 6));
    // The same figure goes into both durations. 3599600 is 0x36ECF0 and is written as F0 EC 36 00.
    for (const size_t at : {tag + 106, tag + 110})  // ring and record duration, little-endian
        for (int i = 0; i < 4; ++i) wav[at + i] = char(ms >> (8 * i) & 0xFF);
    writeFile(dir.file(name), wav);
    return dir.file(name);
}

// Seconds of a duration text "h:mm:ss", "hh:mm:ss" or "mm:ss".
long seconds(const std::string& text) {
    // Each field multiplies the total so far by 60: "1:02:03" goes 1, 62, 3723. std::stol throws
    // on text without digits, so "-" must not be passed in.
    long total = 0;
    for (size_t at = 0; at <= text.size();) {
        // The last field has no colon, so its end is the text's length; the next start then lies
        // past the end and stops the loop.
        const size_t colon = std::min(text.find(':', at), text.size());
        total = total * 60 + std::stol(text.substr(at, colon - at));
        at = colon + 1;
    }
    return total;
}

// The "hh:mm" at the end of a date text, "" when it shows no time.
std::string timeOf(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // "02/30/24 10:15" ends in "10:15" and passes the colon check below. A bare "02/30/24" ends in
    // "30/24", whose third character is a slash, and gives "".
    if (text.size() < 5) return {};
    const std::string t = text.substr(text.size() - 5);
    return t[2] == ':' ? t : std::string();
}

}  // namespace

// The column and the page show one tag the same way: durations cut to the second (below one
// second shows 1), times only when they are times, the unit's code page as UTF-8.
TEST_F(NautilusHost, ColumnsAndPageAgree) {
    const struct {
        uint32_t ms;
        // 3599600 ms is 3599.6 seconds and must show as 3599; rounding would give a full hour.
        long shownSeconds;
        // "256100" has no valid hour or minute, "126000" fails on minute 60 alone, and six blanks
        // stand for no time.
        const char* time;  // hhmmss figures as the tag holds them
        bool timeShown;
        // Selects how bytes above 0x7F are read: 0xE0 becomes U+0430 under the Russian settings,
        // while 0xE9 becomes U+00E9 under German and under "C".
        const char* language;
        // One value is joined from two literals because a hex escape takes in every hex digit that
        // follows: the "ce" of "ception" would become part of \xE9.
        std::string description;  // the unit's bytes
        const char* utf8;
    } cases[] = {
        {0, 0, "101500", true, "en_US.UTF-8", "Reception", "Reception"},
        {400, 1, "235959", true, "ru_RU.UTF-8", "\xCF\xF0\xE8\xE5\xEC\xED\xE0\xFF",
         "\u041f\u0440\u0438\u0435\u043c\u043d\u0430\u044f"},
        {999, 1, "256100", false, "de_DE.UTF-8", std::string("R\xE9") + "ception",
         "R\u00e9ception"},
        {1000, 1, "      ", false, "ru", "\xCA\xE0\xED\xE0\xEB 1",
         "\u041a\u0430\u043d\u0430\u043b 1"},
        {3599600, 3599, "126000", false, "C", "Caf\xE9", "Caf\u00e9"},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        // These variables override LANG, so a value from the developer's environment would
        // otherwise decide the language of every case.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) ::unsetenv(name);
        ::setenv("LANG", c.language, 1);
        const std::string path =
            taggedRecording(dir, "r" + std::to_string(n++) + ".wav", c.time, c.description, c.ms);
        const auto column = attributesOf(path);
        const auto page = models({path});
        ASSERT_EQ(page.size(), 1u);
        // Fatal, since the rows are picked by position below.
        ASSERT_EQ(page[0].size(), 12u);
        for (const auto& [name, text] : column)
            EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr)) << name;
        for (const auto& [name, text] : page[0])
            EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr)) << name;

        EXPECT_EQ(column.at("talvo_ch_description"), c.utf8);
        // The page puts the fixture's channel number before the description; the column has the
        // description alone.
        EXPECT_EQ(page[0][1].second, std::string("3 ") + c.utf8);

        EXPECT_EQ(seconds(column.at("talvo_duration")), c.shownSeconds);
        EXPECT_EQ(seconds(page[0][4].second), c.shownSeconds);
        EXPECT_EQ(seconds(column.at("talvo_ring")), c.shownSeconds);
        // The page may show a zero ring duration as "-", which seconds() can't parse. The record
        // duration above has no such exception and must show digits even for 0.
        EXPECT_EQ(page[0][3].second == "-" ? 0 : seconds(page[0][3].second), c.shownSeconds);

        // Column and page write the date differently, so only the hour and minute are compared.
        const std::string columnTime = timeOf(column.at("talvo_date"));
        EXPECT_EQ(columnTime, timeOf(page[0][0].second));
        EXPECT_EQ(!columnTime.empty(), c.timeShown) << column.at("talvo_date");
        if (c.timeShown)
            EXPECT_EQ(columnTime,
                      std::string(c.time).substr(0, 2) + ":" + std::string(c.time).substr(2, 2));
    }
    ::unsetenv("LANG");
}
