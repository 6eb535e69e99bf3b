#pragma once
// Names and specifier texts are 8-bit text in the core and in the filter file; the windows show
// them as Latin-1, so every byte goes out and comes back unchanged.

#include <QString>

#include <string>

inline QString ansiToQt(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

inline std::string qtToAnsi(const QString& text) {
    return text.toLatin1().toStdString();
}
