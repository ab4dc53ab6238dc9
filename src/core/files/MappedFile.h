#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>

namespace zd {

// A regular file's bytes, mapped read-only while the object lives. Opening a folder, a device or a
// file that cannot be read throws the "File" error of throwFileError; an empty file maps to no bytes.
class MappedFile {
public:
    explicit MappedFile(const QString &path);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    QByteArrayView bytes() const { return {static_cast<const char *>(data_), qsizetype(size_)}; }
    const unsigned char *data() const;
    size_t size() const { return size_; }

private:
    void *data_ = nullptr;
    size_t size_ = 0;
};

} // namespace zd
