#pragma once

// The window gallery: every window and dialog of the programs, shown with sample data so that
// reviewers and the screenshot script can look at it. Each folder registers its windows in one
// function (one line per window); the talvoGallery program gathers them.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

// A window made for the gallery and whatever it needs to stay alive while it is shown.
struct GallerySample {
    QWidget* window = nullptr;    // the top-level window to show and grab
    std::shared_ptr<void> owner;  // owns the window (directly or through its owner)
    std::function<void()> shown;  // optional: brings the shown window to its sample state

    template <class W>
    static GallerySample Own(std::unique_ptr<W> w) {
        GallerySample s;
        s.window = w.get();
        s.owner = std::shared_ptr<W>(std::move(w));
        return s;
    }
};

using GalleryFactory = std::function<GallerySample()>;

class GalleryRegistry {
public:
    struct Entry {
        QString name;
        GalleryFactory make;
    };
    // A name is one word without blanks; it becomes the PNG's file name.
    void Add(const QString& name, GalleryFactory make);
    const std::vector<Entry>& Entries() const { return m_entries; }
    const Entry* Find(const QString& name) const;

private:
    std::vector<Entry> m_entries;
};

// The windows of controls/.
void RegisterControlsGallery(GalleryRegistry& registry);
