#pragma once
// The rules about which components may live together on one game object:
// what each component class requires, which classes conflict, and which may
// appear more than once. The tables name classes; each is resolved through
// the class registry when the tables are built, so an entry naming a class
// this build does not register has no effect.
//
// The tables are made empty at start-up and filled on first use, after the
// class registry is initialised. Main thread only; no lock.
#include <span>

/// Classes C requires, sorted ascending; empty when none.
std::span<const int> FindRequiredComponents(int classId);
/// Classes C conflicts with, sorted ascending; empty when none.
std::span<const int> FindConflictingComponentClasses(int classId);
/// True only for the exact classes listed (derived classes are not).
bool DoesComponentAllowMultipleInstances(int classId);

/// Fills the tables unless they are filled already.
void InitComponentRequirements();

/// The start-up pair of the tables. Destroying also clears the filled flag,
/// so the next query builds them again from the class registry.
void CreateComponentRequirementTables();
void DestroyComponentRequirementTables();
