#pragma once

// Mutates a package's parts rather than its bytes. A byte flipped in a deflated entry
// mostly gives a checksum error, so a plain byte mutator seldom gets past the ZIP layer
// to the XML readers; here one entry is inflated, mutated as text and the package written
// again. Now and then the package's own bytes are mutated instead, so the ZIP reading
// itself stays under attack. Included by one target source only (it defines the hook).

#include "services/zip_archive.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed)
{
    std::minstd_rand random(seed);
    if (random() % 8 != 0) {
        try {
            velmora::ZipArchive zip = velmora::ZipArchive::read(
                QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
            const QStringList names = zip.names();
            if (!names.isEmpty()) {
                // The XML parts carry what is read; pictures and the like rarely matter.
                QStringList parts;
                for (const QString& name : names) {
                    if (name.endsWith(QLatin1String(".xml")) ||
                        name.endsWith(QLatin1String(".rels")))
                        parts.append(name);
                }
                if (parts.isEmpty())
                    parts = names;
                const QString name = parts.at(qsizetype(random() % parts.size()));
                QByteArray content = zip.entry(name);
                const size_t grown = size_t(content.size()) + 256;
                content.resize(qsizetype(grown));
                const size_t length = LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(content.data()),
                                                       grown - 256, grown);
                content.resize(qsizetype(length));
                zip.set(name, content);
                const QByteArray written = zip.write();
                if (size_t(written.size()) <= maxSize) {
                    std::memcpy(data, written.constData(), size_t(written.size()));
                    return size_t(written.size());
                }
            }
        } catch (const velmora::VelmoraError&) {
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
