#include "data/element_table.hpp"

#include "numeric/elementary_functions.hpp"

namespace tavek {

namespace {
// Atomic number, symbol, atomic weight (u), first and second ionisation
// potentials (eV), solar log abundance (log N(H) = 12). The rows of the modern physics alone
// carry only their standard atomic weights (IUPAC 2021, the abridged values: CIAAW, Prohaska
// et al. 2022, Pure Appl. Chem. 94, 573); the modern element table fills their ionisation
// energies and solar abundances from its own sources.
constexpr ElementTable BUILTIN_ELEMENTS = {{
    {6, {'C', ' '}, 12.01f, 11.27f, 24.38f, 8.69f, 0.0f},
    {7, {'N', ' '}, 14.01f, 14.53f, 29.6f, 7.99f, 0.0f},
    {8, {'O', ' '}, 16.0f, 13.62f, 35.12f, 8.91f, 0.0f},
    {11, {'N', 'a'}, 22.99f, 5.14f, 47.29f, 6.33f, 0.0f},
    {12, {'M', 'g'}, 24.31f, 7.64f, 15.04f, 7.58f, 0.0f},
    {13, {'A', 'l'}, 26.98f, 5.99f, 18.83f, 6.47f, 0.0f},
    {14, {'S', 'i'}, 28.09f, 8.15f, 16.35f, 7.55f, 0.0f},
    {16, {'S', ' '}, 32.06f, 10.36f, 23.4f, 7.21f, 0.0f},
    {17, {'C', 'l'}, 35.45f, 12.97f, 23.8f, 5.5f, 0.0f},
    {20, {'C', 'a'}, 40.08f, 6.11f, 11.87f, 6.36f, 0.0f},
    {21, {'S', 'c'}, 44.96f, 6.54f, 12.8f, 3.1f, 0.0f},
    {22, {'T', 'i'}, 47.88f, 6.82f, 13.56f, 5.02f, 0.0f},
    {23, {'V', ' '}, 50.94f, 6.74f, 14.65f, 4.0f, 0.0f},
    {24, {'C', 'r'}, 52.0f, 6.77f, 16.49f, 5.67f, 0.0f},
    {25, {'M', 'n'}, 54.94f, 7.43f, 15.64f, 5.45f, 0.0f},
    {26, {'F', 'e'}, 55.85f, 7.87f, 16.18f, 7.67f, 0.0f},
    {27, {'C', 'o'}, 58.93f, 7.86f, 17.05f, 4.92f, 0.0f},
    {28, {'N', 'i'}, 58.69f, 7.64f, 18.15f, 6.25f, 0.0f},
    {29, {'C', 'u'}, 63.54f, 7.73f, 20.29f, 4.21f, 0.0f},
    {30, {'Z', 'n'}, 65.38f, 9.39f, 17.96f, 4.6f, 0.0f},
    {38, {'S', 'r'}, 87.62f, 5.7f, 11.03f, 2.9f, 0.0f},
    {39, {'Y', ' '}, 88.91f, 6.38f, 12.23f, 2.24f, 0.0f},
    {40, {'Z', 'r'}, 91.22f, 6.84f, 13.13f, 2.56f, 0.0f},
    {46, {'P', 'd'}, 106.42f, 8.33f, 19.42f, 1.69f, 0.0f},
    {56, {'B', 'a'}, 137.33f, 5.21f, 10.0f, 2.13f, 0.0f},
    {57, {'L', 'a'}, 138.91f, 5.61f, 10.85f, 1.22f, 0.0f},
    {58, {'C', 'e'}, 140.12f, 5.5f, 10.55f, 1.55f, 0.0f},
    {59, {'P', 'r'}, 140.91f, 5.42f, 10.73f, 0.71f, 0.0f},
    {60, {'N', 'd'}, 144.24f, 5.49f, 10.55f, 1.34f, 0.0f},
    {62, {'S', 'm'}, 150.36f, 5.63f, 11.2f, 0.8f, 0.0f},
    {63, {'E', 'u'}, 151.96f, 5.68f, 11.25f, 0.51f, 0.0f},
    {64, {'G', 'd'}, 157.25f, 6.16f, 12.0f, 1.12f, 0.0f},
    {65, {'T', 'b'}, 158.925f, 5.98f, 11.52f, 0.2f, 0.0f},
    {66, {'D', 'y'}, 162.5f, 5.93f, 11.67f, 1.1f, 0.0f},
    {68, {'E', 'r'}, 167.26f, 6.1f, 11.93f, 0.93f, 0.0f},
    {69, {'T', 'm'}, 168.93f, 6.18f, 12.05f, 0.0f, 0.0f},
    {70, {'Y', 'b'}, 173.04f, 6.25f, 12.17f, 1.08f, 0.0f},
    {71, {'L', 'u'}, 174.967f, 6.15f, 13.9f, 0.76f, 0.0f},
    {80, {'H', 'g'}, 200.59f, 10.44f, 18.76f, 1.27f, 0.0f},
    {2, {'H', 'e'}, 4.0026f, 0.0f, 0.0f, 0.0f, 0.0f},
    {3, {'L', 'i'}, 6.94f, 0.0f, 0.0f, 0.0f, 0.0f},
    {4, {'B', 'e'}, 9.0122f, 0.0f, 0.0f, 0.0f, 0.0f},
    {5, {'B', ' '}, 10.81f, 0.0f, 0.0f, 0.0f, 0.0f},
    {9, {'F', ' '}, 18.998f, 0.0f, 0.0f, 0.0f, 0.0f},
    {10, {'N', 'e'}, 20.180f, 0.0f, 0.0f, 0.0f, 0.0f},
    {15, {'P', ' '}, 30.974f, 0.0f, 0.0f, 0.0f, 0.0f},
    {18, {'A', 'r'}, 39.95f, 0.0f, 0.0f, 0.0f, 0.0f},
    {19, {'K', ' '}, 39.098f, 0.0f, 0.0f, 0.0f, 0.0f},
    {31, {'G', 'a'}, 69.723f, 0.0f, 0.0f, 0.0f, 0.0f},
    {32, {'G', 'e'}, 72.630f, 0.0f, 0.0f, 0.0f, 0.0f},
    {33, {'A', 's'}, 74.922f, 0.0f, 0.0f, 0.0f, 0.0f},
    {34, {'S', 'e'}, 78.971f, 0.0f, 0.0f, 0.0f, 0.0f},
    {35, {'B', 'r'}, 79.904f, 0.0f, 0.0f, 0.0f, 0.0f},
    {36, {'K', 'r'}, 83.798f, 0.0f, 0.0f, 0.0f, 0.0f},
    {37, {'R', 'b'}, 85.468f, 0.0f, 0.0f, 0.0f, 0.0f},
    {41, {'N', 'b'}, 92.906f, 0.0f, 0.0f, 0.0f, 0.0f},
    {42, {'M', 'o'}, 95.95f, 0.0f, 0.0f, 0.0f, 0.0f},
    {44, {'R', 'u'}, 101.07f, 0.0f, 0.0f, 0.0f, 0.0f},
    {45, {'R', 'h'}, 102.91f, 0.0f, 0.0f, 0.0f, 0.0f},
    {47, {'A', 'g'}, 107.87f, 0.0f, 0.0f, 0.0f, 0.0f},
    {48, {'C', 'd'}, 112.41f, 0.0f, 0.0f, 0.0f, 0.0f},
    {49, {'I', 'n'}, 114.82f, 0.0f, 0.0f, 0.0f, 0.0f},
    {50, {'S', 'n'}, 118.71f, 0.0f, 0.0f, 0.0f, 0.0f},
    {51, {'S', 'b'}, 121.76f, 0.0f, 0.0f, 0.0f, 0.0f},
    {52, {'T', 'e'}, 127.60f, 0.0f, 0.0f, 0.0f, 0.0f},
    {53, {'I', ' '}, 126.90f, 0.0f, 0.0f, 0.0f, 0.0f},
    {54, {'X', 'e'}, 131.29f, 0.0f, 0.0f, 0.0f, 0.0f},
    {55, {'C', 's'}, 132.91f, 0.0f, 0.0f, 0.0f, 0.0f},
    {67, {'H', 'o'}, 164.93f, 0.0f, 0.0f, 0.0f, 0.0f},
    {72, {'H', 'f'}, 178.49f, 0.0f, 0.0f, 0.0f, 0.0f},
    {73, {'T', 'a'}, 180.95f, 0.0f, 0.0f, 0.0f, 0.0f},
    {74, {'W', ' '}, 183.84f, 0.0f, 0.0f, 0.0f, 0.0f},
    {75, {'R', 'e'}, 186.21f, 0.0f, 0.0f, 0.0f, 0.0f},
    {76, {'O', 's'}, 190.23f, 0.0f, 0.0f, 0.0f, 0.0f},
    {77, {'I', 'r'}, 192.22f, 0.0f, 0.0f, 0.0f, 0.0f},
    {78, {'P', 't'}, 195.08f, 0.0f, 0.0f, 0.0f, 0.0f},
    {79, {'A', 'u'}, 196.97f, 0.0f, 0.0f, 0.0f, 0.0f},
    {81, {'T', 'l'}, 204.38f, 0.0f, 0.0f, 0.0f, 0.0f},
    {82, {'P', 'b'}, 207.2f, 0.0f, 0.0f, 0.0f, 0.0f},
    {83, {'B', 'i'}, 208.98f, 0.0f, 0.0f, 0.0f, 0.0f},
    {90, {'T', 'h'}, 232.04f, 0.0f, 0.0f, 0.0f, 0.0f},
    {92, {'U', ' '}, 238.03f, 0.0f, 0.0f, 0.0f, 0.0f},
}};
}  // namespace

const ElementTable& builtin_element_table() { return BUILTIN_ELEMENTS; }

std::optional<int> find_element(const ElementTable& table, int atomic_number, Physics physics) {
  for (int k = 0; k < element_rows(physics); ++k)
    if (table[k].atomic_number == atomic_number) return k;
  return std::nullopt;
}

float abundance_per_hydrogen(const ElementEntry& entry) {
  const float exponent = entry.solar_log_abundance - 12.0f + entry.enhancement;
  return elementary::exp10(exponent);
}

float printed_log_abundance(const ElementEntry& entry) {
  return entry.solar_log_abundance + entry.enhancement;
}

}  // namespace tavek
