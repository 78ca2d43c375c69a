/* Declares one integer type name and produces no code or data. */
typedef int KobEmptyUnit;
