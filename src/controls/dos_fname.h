#pragma once
// DOSFname: a file path together with its drive, directory, file name and extension (with its
// dot). Setting a part rebuilds the path as drive + directory + name + extension. Linux paths
// have no drive: that part is always empty here.

#include <string>

class DOSFname {
  public:
    DOSFname() = default;
    explicit DOSFname(const std::string& path);

    const std::string& path() const { return m_path; }
    const std::string& drive() const { return m_drive; }
    /// With its closing "/" (empty for a bare name).
    const std::string& directory() const { return m_dir; }
    const std::string& name() const { return m_name; }
    /// With its dot; empty when the name has none.
    const std::string& extension() const { return m_ext; }

    void setDrive(const std::string& drive);
    void setDirectory(const std::string& directory);
    void setName(const std::string& name);
    void setExtension(const std::string& extension);

  private:
    void rebuild();
    std::string m_path;
    std::string m_drive;
    std::string m_dir;
    std::string m_name;
    std::string m_ext;
};
