/*
 * Keeps entries in the order they were added; a pointer from Find holds only until the next Add.
 */
#include "controls/gallery.h"

void GalleryRegistry::Add(const QString& name, GalleryFactory make) {
    m_entries.push_back({name, std::move(make)});
}

const GalleryRegistry::Entry* GalleryRegistry::Find(const QString& name) const {
    for (const Entry& e : m_entries)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}
