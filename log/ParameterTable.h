#pragma once

#include <cmath>
#include <cstdio>
#include <charconv>
#include <string>
#include <vector>

// The declaration of a step's parameters: each step keeps its settings in one struct whose fields carry their
// defaults (the member initialisers), and one table that says, for each field, how users and files name it and
// which values the step accepts. The front ends (the dialog's OK check, castrel-batch's options and --help), the
// parameter file and the run report read that table; nobody writes a name or a limit a second time.

enum class ParameterType
{
  Integer,
  Real,
  Flag
};

// The values a field takes, both ends included. A field that a step uses only in some settings says so with
// `usedWhen`: in the settings where it returns false the value is not used, and not checked; `usedNote` says where
// it is used (" for radius neighbourhoods").
template <typename Settings>
struct ParameterField
{
  const char *name;       // how messages and people name it: "radius", "Re-Mesh value"
  const char *key;        // its key in the report (JSON) and, where the step has one, in the parameter file
  const char *option;     // its castrel-batch option without the dashes ("remesh"), or nullptr
  const char *help;       // one line for --help
  ParameterType type;
  int count;              // values in the field: 1, or 3 for a position
  double low, high;       // the accepted range
  double (*get)(const Settings &, int index);
  void (*set)(Settings &, int index, double value);
  bool (*usedWhen)(const Settings &) = nullptr;
  const char *usedNote = "";
  // Names of the values 0, 1, ... where the field is a choice (nullptr-terminated), or nullptr for a number.
  const char *const *choices = nullptr;

  // Whether the settings use this field's value.
  bool Used(const Settings &s) const { return !this->usedWhen || this->usedWhen(s); }
  double Default(int index = 0) const { return this->get(Settings(), index); }

  // The value as a user writes it: a choice's name, or the number.
  std::string Text(const Settings &s, int index = 0) const;
  // Reads a value a user wrote (a choice's name, or a number of the field's type); false when it is not one.
  bool Parse(const std::string &text, double &value) const;
};

// A number as the messages write it: whole numbers without decimals, others with as many as they need.
inline std::string ParameterNumber(double value)
{
  char text[64];
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%g", value);
  return text;
}

template <typename Settings>
std::string ParameterField<Settings>::Text(const Settings &s, int index) const
{
  const double value = this->get(s, index);
  if (this->choices)
    for (int i = 0; this->choices[i]; ++i)
      if (value == i)
        return this->choices[i];
  return ParameterNumber(value);
}

template <typename Settings>
bool ParameterField<Settings>::Parse(const std::string &text, double &value) const
{
  if (this->choices)
  {
    for (int i = 0; this->choices[i]; ++i)
      if (text == this->choices[i])
      {
        value = i;
        return true;
      }
    return false;
  }
  // Numbers in the "C" form (a decimal point) whatever the locale says; a leading '+' is allowed.
  const char *first = text.data(), *last = text.data() + text.size();
  if (first != last && *first == '+')
    ++first;
  if (first == last)
    return false;
  if (this->type == ParameterType::Real)
  {
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(value);
  }
  int whole = 0;
  const auto result = std::from_chars(first, last, whole);
  value = whole;
  return result.ec == std::errc() && result.ptr == last;
}

// "The radius 50 is outside the range 0 to 10 for radius neighbourhoods.": the words every front end shows for a
// value out of range.
template <typename Settings>
std::string OutOfRangeMessage(const ParameterField<Settings> &field, const Settings &settings, double value)
{
  (void)settings;
  return std::string("The ") + field.name + " " + ParameterNumber(value) + " is outside the range " +
         ParameterNumber(field.low) + " to " + ParameterNumber(field.high) + field.usedNote + ".";
}

// The message for the first value of the settings outside its range, in table order; empty when all are in range.
template <typename Settings>
std::string CheckParameters(const std::vector<ParameterField<Settings>> &table, const Settings &settings)
{
  for (const ParameterField<Settings> &field : table)
    for (int i = 0; i < field.count && field.Used(settings); ++i)
    {
      const double value = field.get(settings, i);
      if (!(std::isfinite(value) && value >= field.low && value <= field.high))
        return OutOfRangeMessage(field, settings, value);
    }
  return std::string();
}

// The field of the table with the given option or key, or nullptr.
template <typename Settings>
const ParameterField<Settings> *FindParameter(const std::vector<ParameterField<Settings>> &table,
                                              const std::string &optionOrKey)
{
  for (const ParameterField<Settings> &field : table)
    if ((field.option && optionOrKey == field.option) || optionOrKey == field.key)
      return &field;
  return nullptr;
}
