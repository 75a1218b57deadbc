// Folder links: a folder as a file: URL for the desktop's URL opener (the "show in file manager" buttons). Pure
// text work plus one status query. Any thread.
#pragma once
#include <filesystem>
#include <string>

// Both out-strings are cleared first. True with `url` set when `folder` (UTF-8, made absolute from the current
// folder) names an existing folder; false with `error` set otherwise: "No folder selected." for null or empty,
// "The selected folder does not exist." (also for a file), the system's message when the query itself fails, or
// "Invalid folder path: " and a reason for text that is not UTF-8.
bool launcher_directory_url(const char* folder, std::string& url, std::string& error);

// The file: URL of any path, without looking at the disk: normalised, "\" read as "/", a network path (two leading
// separators) kept as "file://host/...", a drive path as "file:///C:/...", and every byte outside A-Z a-z 0-9 - . /
// _ ~ written as %XX (upper-case hex), except the colon after a drive letter.
std::string launcher_directory_path_url(const std::filesystem::path& path);
