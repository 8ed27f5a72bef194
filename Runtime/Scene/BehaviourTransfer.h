#pragma once
// The field walk of Behaviour: the Component fields, then "m_Enabled"
// ("UInt8", meta flags 0x101) and Align. Subclasses run it first, then their
// own fields. Instantiated for the four transfer kinds in
// BehaviourTransfer.cpp; include only from files that implement field walks.
class Behaviour;

template <class TransferFunction>
void TransferBehaviour(Behaviour& behaviour, TransferFunction& transfer);
