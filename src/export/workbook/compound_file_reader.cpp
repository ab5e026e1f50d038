/*
 * Pulls one named stream out of a compound file held in memory. Read runs its steps in a fixed
 * order. It checks the header, then builds the sector table from the header's list and the chain
 * of list sectors. It then reads the directory through that table and checks the root entry and
 * every name length. Only after that does it look streams up by name. Each helper returns nullopt
 * or false on a bad sector number, size or loop, and Read turns that into a problem sentence, so
 * no stream comes back partly read.
 */
#include "export/workbook/compound_file_reader.h"

#include <vector>

#include "export/workbook/byte_reader.h"
#include "export/workbook/compound_file_format.h"

namespace workbook {
namespace {

using namespace cfb;

// The header is 512 bytes in both versions; with 4096-byte sectors it still fills the whole first
// sector, which Sector's n + 1 accounts for.
constexpr qsizetype kHeaderSize = 512;
constexpr qsizetype kEntrySize = kDirectoryEntrySize;

class CompoundFile {
  public:
    explicit CompoundFile(QByteArrayView file) : m_file(file) {}

    CompoundStream Read(std::initializer_list<QStringView> names) {
        if (m_file.size() < kHeaderSize || m_file.first(kSignature.size()) != kSignature)
            return Fail(QStringLiteral("it is no OLE2 compound file."));
        // Offset 30 is the sector shift (9 gives 512-byte sectors, 12 gives 4096), 32 the mini
        // sector shift, which must match the 64-byte mini sectors MiniChain reads, and 28 the byte
        // order mark.
        const quint16 shift = U16(m_file, 30);
        if ((shift != 9 && shift != 12) || U16(m_file, 32) != 6 || U16(m_file, 28) != 0xFFFE)
            return Fail(QStringLiteral("its compound file header is damaged."));
        m_sectorSize = qsizetype(1) << shift;
        // Counts whole sectors after the header's one; a trailing partial sector is not counted. A
        // 5120-byte file with 512-byte sectors has 10 - 1 = 9 sectors, numbered 0 to 8, and a
        // 600-byte file with 4096-byte sectors has none.
        m_sectorCount = quint32(std::max<qsizetype>(0, m_file.size() / m_sectorSize - 1));
        m_miniCutoff = U32(m_file, 56);
        if (!ReadFat()) return Fail(QStringLiteral("its sector table is damaged."));
        const std::optional<QByteArray> directory = Chain(U32(m_file, 48), -1);
        if (!directory || directory->size() < kEntrySize)
            return Fail(QStringLiteral("its directory is damaged."));
        m_directory = *directory;
        // Entry 0 must be the root, since MiniChain takes the mini stream's start and size from
        // it.
        if (quint8(m_directory[66]) != kRootEntry || !NamesFit())
            return Fail(QStringLiteral("its directory is damaged."));
        // An absent name is skipped, but a stream that is found and damaged ends the search
        // instead of falling back to a later name.
        for (const QStringView name : names) {
            const qsizetype entry = FindStream(name);
            if (entry < 0) continue;
            std::optional<QByteArray> stream = StreamOf(entry);
            if (!stream) return Fail(QStringLiteral("its %1 stream is damaged.").arg(name));
            return CompoundStream{std::move(stream), QString()};
        }
        return Fail(QStringLiteral("it holds no workbook stream."));
    }

  private:
    static CompoundStream Fail(const QString& problem) { return CompoundStream{{}, problem}; }

    QByteArrayView Sector(quint32 n) const {
        // Callers check n against m_sectorCount first, so the slice lies within the file.
        return m_file.sliced((qsizetype(n) + 1) * m_sectorSize, m_sectorSize);
    }

    // The sector table's sectors, from the header's list and the chain of list sectors after it.
    bool ReadFat() {
        const quint32 fatSectors = U32(m_file, 44);
        if (fatSectors > m_sectorCount) return false;
        std::vector<quint32> list;
        for (int i = 0; i < int(kHeaderFatSlots) && list.size() < fatSectors; ++i)
            list.push_back(U32(m_file, 76 + 4 * i));
        quint32 next = U32(m_file, 68);
        // The last four bytes of each list sector name the next one: 127 entries per 512-byte
        // sector, 1023 per 4096-byte one.
        const qsizetype perSector = m_sectorSize / 4 - 1;
        for (quint32 steps = 0; list.size() < fatSectors; ++steps) {
            if (next >= m_sectorCount || steps > m_sectorCount) return false;
            const QByteArrayView sector = Sector(next);
            for (qsizetype i = 0; i < perSector && list.size() < fatSectors; ++i)
                list.push_back(U32(sector, 4 * i));
            next = U32(sector, 4 * perSector);
        }
        // m_fat is indexed by sector number: entry k holds the sector after k in its chain, and
        // Chain must not run before it is filled.
        m_fat.reserve(list.size() * size_t(m_sectorSize / 4));
        for (const quint32 sector : list) {
            if (sector >= m_sectorCount) return false;
            const QByteArrayView bytes = Sector(sector);
            for (qsizetype i = 0; i < m_sectorSize / 4; ++i) m_fat.push_back(U32(bytes, 4 * i));
        }
        return true;
    }

    // The bytes of a chain of sectors, size of them (-1: the whole chain). A chain that leaves
    // the file or the table, ends before size, or takes more steps than the file has sectors (a
    // loop) is damage: no chain gives more bytes than the file holds.
    std::optional<QByteArray> Chain(quint32 start, qint64 size) const {
        if (size > m_file.size()) return std::nullopt;
        QByteArray bytes;
        if (size >= 0) bytes.reserve(size);
        quint32 sector = start;
        for (quint32 steps = 0; sector != kEndOfChain; ++steps) {
            // A chain longer than size stops as soon as enough bytes are read.
            if (size >= 0 && bytes.size() >= size) break;
            if (sector >= m_sectorCount || sector >= m_fat.size() || steps >= m_sectorCount)
                return std::nullopt;
            const QByteArrayView part = Sector(sector);
            bytes.append(part.data(), part.size());
            sector = m_fat[sector];
        }
        if (size < 0) return bytes;
        if (bytes.size() < size) return std::nullopt;
        // Cuts the last sector's unused part: a 1000-byte stream in 512-byte sectors reads two
        // sectors, 1024 bytes, and keeps 1000.
        bytes.truncate(size);
        return bytes;
    }

    std::optional<QByteArray> MiniChain(quint32 start, qint64 size) const {
        // The mini table (header offset 60) and the mini stream (the root entry's chain) are read
        // again on each call.
        const std::optional<QByteArray> miniFat = Chain(U32(m_file, 60), -1);
        const std::optional<QByteArray> miniStream =
            Chain(U32(m_directory, 116), qint64(U32(m_directory, 120)));
        if (!miniFat || !miniStream || size > miniStream->size()) return std::nullopt;
        const quint32 entries = quint32(miniFat->size() / 4);
        // Bounds both the mini sector number and the step count, so a looping mini chain fails
        // too.
        const quint32 sectors = quint32(miniStream->size() / 64);
        QByteArray bytes;
        bytes.reserve(size);
        quint32 sector = start;
        for (quint32 steps = 0; bytes.size() < size; ++steps) {
            if (sector >= entries || sector >= sectors || steps >= sectors) return std::nullopt;
            bytes.append(miniStream->constData() + qsizetype(sector) * 64, 64);
            sector = U32(*miniFat, 4 * qsizetype(sector));
        }
        bytes.truncate(size);
        return bytes;
    }

    // Every used entry's name within the 64 bytes it has, its terminating null counted.
    bool NamesFit() const {
        for (qsizetype at = 0; at + kEntrySize <= m_directory.size(); at += kEntrySize) {
            if (quint8(m_directory[at + 66]) == 0) continue;
            const quint16 bytes = U16(m_directory, at + 64);
            // The length counts the two-byte terminator, so it must be even and from 2 to 64,
            // which keeps FindStream's reads within the entry's 64 name bytes.
            if (bytes < 2 || bytes > 64 || bytes % 2 != 0) return false;
        }
        return true;
    }

    qsizetype FindStream(QStringView wanted) const {
        for (qsizetype at = 0; at + kEntrySize <= m_directory.size(); at += kEntrySize) {
            if (quint8(m_directory[at + 66]) != kStreamEntry) continue;
            const quint16 bytes = U16(m_directory, at + 64);
            QString name;
            // Stops before the terminator: a length of 18 reads eight characters.
            for (qsizetype i = 0; i + 2 < bytes; i += 2) name += QChar(U16(m_directory, at + i));
            if (name.compare(wanted, Qt::CaseInsensitive) == 0) return at;
        }
        return -1;
    }

    std::optional<QByteArray> StreamOf(qsizetype entry) const {
        const quint32 start = U32(m_directory, entry + 116);
        // Version 3 files may leave the size's high half undefined.
        const qint64 size = m_sectorSize == 512 ? qint64(U32(m_directory, entry + 120))
                                                : qint64(U64(m_directory, entry + 120));
        if (size < 0 || size > m_file.size()) return std::nullopt;
        // Streams shorter than the header's cutoff (offset 56) live in the mini stream.
        if (size < qint64(m_miniCutoff)) return MiniChain(start, size);
        return Chain(start, size);
    }

    // Only a view: the caller's bytes must outlive this object.
    QByteArrayView m_file;
    qsizetype m_sectorSize = 512;
    quint32 m_sectorCount = 0;
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_fat;
    QByteArray m_directory;
};

}  // namespace

CompoundStream ReadCompoundStream(QByteArrayView file, std::initializer_list<QStringView> names) {
    return CompoundFile(file).Read(names);
}

}  // namespace workbook
