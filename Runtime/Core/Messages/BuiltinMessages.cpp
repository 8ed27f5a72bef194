/*
 * Defines the global descriptors for the built-in messages. Each constructor stores a name, option
 * flags, a parameter type and sometimes a script type name, then appends the object to the list in
 * MessageIdentifier.cpp. No id exists at that point: messageId is -1 until
 * InitializeMessageIdentifiers sorts the names and numbers them. Handlers are therefore
 * registered, and the dispatch table built, only after that call. The options then steer the
 * build, which offers script messages to classes with a generic handler as well.
 */
#include "Runtime/Core/Messages/BuiltinMessages.h"

// One translation unit, so the descriptors are constructed, and linked, in
// this order by its one static initialiser. Parameters that are class ids
// name the class in a comment.
// clang-format off
MessageIdentifier kOnTriggerEnter("OnTriggerEnter", kMessageIsScriptMessage, 56);  // Collider
// A handler registered for this message with type 56 or 0 is accepted; one registered with 53 is
// logged as a mismatch and its class does not receive the message.
MessageIdentifier kOnTriggerExit("OnTriggerExit", kMessageIsScriptMessage, 56);  // Collider
MessageIdentifier kOnTriggerStay("OnTriggerStay", kMessageIsScriptMessage, 56);  // Collider
MessageIdentifier kOnCollisionEnter("OnCollisionEnter", kMessageIsScriptMessage, kMessageParameterCollision);
MessageIdentifier kOnCollisionExit("OnCollisionExit", kMessageIsScriptMessage, kMessageParameterCollision);
MessageIdentifier kOnCollisionStay("OnCollisionStay", kMessageIsScriptMessage, kMessageParameterCollision);
MessageIdentifier kOnCollisionEnter2D("OnCollisionEnter2D", kMessageIsScriptMessage, kMessageParameterCollision2D);
MessageIdentifier kOnCollisionExit2D("OnCollisionExit2D", kMessageIsScriptMessage, kMessageParameterCollision2D);
MessageIdentifier kOnCollisionStay2D("OnCollisionStay2D", kMessageIsScriptMessage, kMessageParameterCollision2D);
// The 2D messages have names of their own and so ids of their own. A handler for OnTriggerEnter
// hears nothing of this one, and the expected parameter type is 53, not 56.
MessageIdentifier kOnTriggerEnter2D("OnTriggerEnter2D", kMessageIsScriptMessage, 53);  // Collider2D
MessageIdentifier kOnTriggerExit2D("OnTriggerExit2D", kMessageIsScriptMessage, 53);  // Collider2D
MessageIdentifier kOnTriggerStay2D("OnTriggerStay2D", kMessageIsScriptMessage, 53);  // Collider2D
MessageIdentifier kOnJointBreak("OnJointBreak", kMessageIsScriptMessage, kMessageParameterFloat);
// Without kMessageIsScriptMessage a class needs its own or an inherited native handler to receive
// this; a generic script handler alone does not earn the bit.
MessageIdentifier kOnTransformChanged("OnTransformChanged", 0, kMessageParameterInt);
MessageIdentifier kOnParticleCollision("OnParticleCollision", kMessageIsScriptMessage, 1);  // GameObject
MessageIdentifier kOnDidModifyMeshValidity("OnDidModifyMeshValidity", 0, kMessageParameterNone);
MessageIdentifier kOnDidModifyMeshDelete("OnDidModifyMeshDelete", 0, 43);  // Mesh
MessageIdentifier kOnDidModifyMeshBounds("OnDidModifyMeshBounds", 0, kMessageParameterNone);
MessageIdentifier kOnDidModifyMesh("OnDidModifyMesh", 0, kMessageParameterNone);
MessageIdentifier kOnLayersChanged("OnLayersChanged", 0, kMessageParameterNone);
// The one descriptor here that never gets an id. Its messageId stays -1, so RegisterMessageHandler
// ignores it and SendMessageToObject returns without calling a handler.
MessageIdentifier kOnDestroyedComponent("OnDestroyedComponent", kMessageHasNoId, kMessageParameterNone);
MessageIdentifier kOnDidAddComponent("OnDidAddComponent", 0, 2);  // Component
MessageIdentifier kOnBecameVisible("OnBecameVisible", kMessageIsScriptMessage, kMessageParameterNone);
MessageIdentifier kOnBecameInvisible("OnBecameInvisible", kMessageIsScriptMessage, kMessageParameterNone);
// The flags are combined with a bitwise or. Another descriptor of the same name must repeat the
// same combination, or InitializeMessageIdentifiers logs an options conflict.
MessageIdentifier kOnWillRenderObject("OnWillRenderObject", kMessageIsScriptMessage | kMessageOnlyToEnabledScripts, kMessageParameterNone);
MessageIdentifier kOnPreCull("OnPreCull", kMessageIsScriptMessage | kMessageOnlyToEnabledScripts, kMessageParameterNone);
MessageIdentifier kOnPostRender("OnPostRender", kMessageIsScriptMessage | kMessageOnlyToEnabledScripts, kMessageParameterNone);
MessageIdentifier kOnPreRender("OnPreRender", kMessageIsScriptMessage | kMessageOnlyToEnabledScripts, kMessageParameterNone);
MessageIdentifier kOnControllerColliderHit("OnControllerColliderHit", kMessageIsScriptMessage, kMessageParameterControllerHit);
MessageIdentifier kOnAnimatorMove("OnAnimatorMove", kMessageIsScriptMessage | kMessageOnlyToEnabledScripts, kMessageParameterNone);
// A message distinct from OnAnimatorMove: it carries kMessageParameterRootMotion and is not
// offered to generic script handlers. The names are compared whole, so the shared beginning does
// not link the two.
MessageIdentifier kOnAnimatorMoveBuiltin("OnAnimatorMoveBuiltin", 0, kMessageParameterRootMotion);
MessageIdentifier kOnAnimatorIK("OnAnimatorIK", kMessageIsScriptMessage | kMessageOnlyToEnabledScripts, kMessageParameterInt);
// Definition order does not decide ids. 'F' sorts before 'O', so this message gets a lower id than
// every "On..." message above it.
MessageIdentifier kForceRecreateCollider("ForceRecreateCollider", 0, kMessageParameterNone);
MessageIdentifier kRecreateRigidBodyDependencies2D("RecreateRigidBodyDependencies2D", 0, 50);  // Rigidbody2D
// The last argument names the script-side type. It is compared together with the parameter type
// when two descriptors share a name, so a second "OnServerInitialized" without "NetworkPlayer"
// would be logged as a conflict.
MessageIdentifier kOnServerInitialized("OnServerInitialized", kMessageIsScriptMessage, kMessageParameterInt, "NetworkPlayer");
MessageIdentifier kOnPlayerConnected("OnPlayerConnected", kMessageIsScriptMessage, kMessageParameterInt, "NetworkPlayer");
MessageIdentifier kOnConnectedToServer("OnConnectedToServer", kMessageIsScriptMessage, kMessageParameterNone);
MessageIdentifier kOnPlayerDisconnected("OnPlayerDisconnected", kMessageIsScriptMessage, kMessageParameterInt, "NetworkPlayer");
MessageIdentifier kOnDisconnectedFromServer("OnDisconnectedFromServer", kMessageIsScriptMessage, kMessageParameterInt, "NetworkDisconnection");
MessageIdentifier kOnFailedToConnect("OnFailedToConnect", kMessageIsScriptMessage, kMessageParameterInt, "NetworkConnectionError");
MessageIdentifier kOnFailedToConnectToMasterServer("OnFailedToConnectToMasterServer", kMessageIsScriptMessage, kMessageParameterInt, "NetworkConnectionError");
MessageIdentifier kOnDisconnectedFromMasterServer("OnDisconnectedFromMasterServer", kMessageIsScriptMessage, kMessageParameterInt, "NetworkDisconnection");
MessageIdentifier kOnMasterServerEvent("OnMasterServerEvent", kMessageIsScriptMessage, kMessageParameterInt, "MasterServerEvent");
MessageIdentifier kOnLevelWasLoaded("OnLevelWasLoaded", kMessageIsScriptMessage, kMessageParameterInt);
MessageIdentifier kOnApplicationPause("OnApplicationPause", kMessageIsScriptMessage, kMessageParameterBool);
MessageIdentifier kOnApplicationFocus("OnApplicationFocus", kMessageIsScriptMessage, kMessageParameterBool);
MessageIdentifier kOnApplicationQuit("OnApplicationQuit", kMessageIsScriptMessage, kMessageParameterNone);
MessageIdentifier kOnTerrainChanged("OnTerrainChanged", kMessageIsScriptMessage, kMessageParameterInt, "TerrainChangedFlags");
// This sorts before ShiftLightmapIndex because 'e' is less than 'h' in the second byte.
MessageIdentifier kSetLightmapIndex("SetLightmapIndex", kMessageIsScriptMessage, kMessageParameterInt);
MessageIdentifier kShiftLightmapIndex("ShiftLightmapIndex", kMessageIsScriptMessage, kMessageParameterInt);
MessageIdentifier kOnDidModifyAnimatorController("OnDidModifyAnimatorController", 0, kMessageParameterNone);
MessageIdentifier kOnDidModifyMotion("OnDidModifyMotion", 0, kMessageParameterNone);
// This has an option flag but not the script message one, so the dispatch build gives it only to
// classes with a native handler.
MessageIdentifier kOnDidVelocityChange("OnDidVelocityChange", kMessageOnlyToEnabledScripts, kMessageParameterVelocity);
MessageIdentifier kOnDidModifyAvatar("OnDidModifyAvatar", 0, kMessageParameterNone);
// clang-format on
