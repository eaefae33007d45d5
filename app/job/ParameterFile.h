#pragma once

#include <string>
#include <vector>

#include "DenoisingParameters.h"

// The denoising parameter file: nine lines "DenoiseType : 0", "LocalScheme : 0", "CentralFace : 1",
// "radius : 3.00000", "sigma_s : 0.75000", "sigma_r : 0.40000", "smoothness : 0.40000",
// "Normal_Iteration_Num : 40", "Vertex_Iteration_Num : 60". Numbers are written and read in the "C" format
// (a decimal point), whatever the system's locale says. The default name is "Denoising_Parameters.txt".

// The nine lines for a record, without line breaks.
std::vector<std::string> DenoisingParameterLines(const DenoisingParameters &parameters);

// Writes the nine lines to path. False with the reason in *error when the file cannot be written completely
// (nothing half-written is left under that name).
bool SaveDenoisingParameters(const std::string &path, const DenoisingParameters &parameters, std::string *error);

// Reads the file over `parameters`: each line is matched against its pattern in turn (blanks and line endings,
// CR LF included, are free); the first line that does not match ends the reading and leaves that parameter and
// the later ones as they were. Returns the number of parameters read (0 to 9), or -1 with the reason in *error
// when the file cannot be read.
int LoadDenoisingParameters(const std::string &path, DenoisingParameters &parameters, std::string *error);
