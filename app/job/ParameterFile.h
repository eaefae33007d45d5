#pragma once

#include <string>
#include <vector>

#include "DenoisingParameters.h"
#include "StepResult.h"

// The denoising parameter file: one line a parameter, in the order and with the keys DenoisingParameters
// declares ("DenoiseType : 0", ..., "radius : 3.00000", ..., "Vertex_Iteration_Num : 60"): whole numbers as they
// are, reals with five decimals. Numbers are written and read in the "C" format (a decimal point), whatever the
// system's locale says. The default name is "Denoising_Parameters.txt".

// The file's lines for a record, without line breaks.
std::vector<std::string> DenoisingParameterLines(const DenoisingParameters &parameters);

// The lines the dialog shows after loading a file: the same, with reals written with six decimals.
std::vector<std::string> LoadedParameterLines(const DenoisingParameters &parameters);

// The value of one parameter as the dialog's fields show it after a load: reals with six decimals.
std::string ParameterFileLine(const ParameterField<DenoisingParameters> &field, const DenoisingParameters &parameters,
                              bool sixDecimals);

// Writes the lines to path, whole or not at all. Fails with the reason when the file cannot be written completely.
StepResult SaveDenoisingParameters(const std::string &path, const DenoisingParameters &parameters);

// Reads the file over `parameters`: each line is matched against its key in turn (blanks and line endings, CR LF
// included, are free); the first line that does not match ends the reading and leaves that parameter and the
// later ones as they were, except that a file which holds the first nine (DenoisingBaseParameterCount, the lines
// every parameter file has held) and stops there gives the later parameters their defaults. Values are taken as
// they are, in range or not (the run checks them). Returns the number of parameters read, or -1 with the reason in
// *error when the file cannot be read.
int LoadDenoisingParameters(const std::string &path, DenoisingParameters &parameters, std::string *error);
