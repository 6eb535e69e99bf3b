#include "controls/dos_fname.h"

DOSFname::DOSFname(const std::string& path) : m_path(path) {
    const size_t slash = path.rfind('/');
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    m_dir = path.substr(0, nameAt);
    const std::string file = path.substr(nameAt);
    // The extension starts at the last dot of the file name; a leading dot (".profile") is
    // part of the name, as the path splitter treats a name that is all extension the same way.
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        m_name = file;
    } else {
        m_name = file.substr(0, dot);
        m_ext = file.substr(dot);
    }
}

void DOSFname::setDrive(const std::string& drive) {
    m_drive = drive;
    rebuild();
}

void DOSFname::setDirectory(const std::string& directory) {
    m_dir = directory;
    rebuild();
}

void DOSFname::setName(const std::string& name) {
    m_name = name;
    rebuild();
}

void DOSFname::setExtension(const std::string& extension) {
    m_ext = extension;
    rebuild();
}

void DOSFname::rebuild() {
    m_path = m_drive + m_dir + m_name + m_ext;
}
