// The demo's two pictures: a contact sheet of annotated frames and a roll plot.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

// Tiles up to `columns` x `rows` of the frames, evenly spread over the list, at a quarter size.
bool writeContactSheet(const std::string& path, const std::vector<cv::Mat>& annotated, int columns,
                       int rows);

// Measured (red) against true (blue) roll in degrees over the frames; frames without a face are
// left out of the measured line.
bool writeRollPlot(const std::string& path, const std::vector<double>& trueRoll,
                   const std::vector<double>& measuredRoll, const std::vector<bool>& hasFace);
