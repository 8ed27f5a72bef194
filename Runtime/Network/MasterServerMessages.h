/*
 * Holds the printf-style texts that the master-server client writes to the console and log. Each
 * conversion in a text fixes the type and position of the argument its caller passes, so changing
 * a specifier or the order of two means changing the call as well. The constants are inline, so
 * every source file that includes them shares one definition. Closing line breaks and full stops
 * differ from text to text and belong to the text.
 */
#pragma once
// The master-server client's console and log texts, compared byte for byte
// by the tests. "Unkown game type" keeps the spelling scripts and logs know.

// --- Connection outcomes ---
inline constexpr char kMsConnected[] = "Connected to master server at %s";
inline constexpr char kMsFailedToConnect[] = "Failed to connect to master server at %s";
inline constexpr char kMsAlreadyConnected[] =
    "Already connected to the master server, the server probably hasn't cleaned up because of an abrupt "
    "disconnection.";
inline constexpr char kMsDisconnected[] = "Disconnected from master server";
inline constexpr char kMsLostReconnecting[] = "Lost connection to master server, reconnecting and resending host info";
inline constexpr char kMsConnectionLost[] = "Connection with master server lost";
inline constexpr char kMsBanned[] = "Temporarily banned from the master server";
inline constexpr char kMsUnknownGameType[] = "Unkown game type";
inline constexpr char kMsIncorrectPassword[] = "Incorrect master server password";
// The sender's text comes first and the number second, the reverse of kMsMalformedMessage. Mixing
// up the two orders would make %s read an integer as a pointer.
inline constexpr char kMsUnknownMessage[] = "Unknown message from master server (%s) %d";

// --- Connecting ---
inline constexpr char kMsCannotResolve[] =
    "Cannot resolve master server address, you must be connected to the internet before using it or set the "
    "address to something accessible to you.";
inline constexpr char kMsInternalConnectError[] = "Internal error while attempting to connect to master server.";
inline constexpr char kMsTooManyPeers[] = "Internal error while connecting to master server. Too many connected peers.";
// Differs from kMsInternalConnectError only in its ending, a line break in place of the full stop,
// so the two cannot be merged without changing output.
inline constexpr char kMsServerPeerConnectError[] = "Internal error while attempting to connect to master server\n";
// A uint16_t port is promoted to int when passed as a variable argument, which is what %d reads.
inline constexpr char kMsAttemptingToConnect[] = "Attempting to connect to master server at %s:%d";

// --- Queries and host lists ---
inline constexpr char kMsEmptyQueryGameType[] = "Empty game type given in QueryHostList(), aborting query.";
inline constexpr char kMsHostListResponse[] = "Incoming host list query response from master server.";
inline constexpr char kMsMalformedHostList[] = "Received malformed data in the host list from the master server\n";
// %f reads a double, so an integer size has to be converted before the call; 24 then prints as
// 24.000000.
inline constexpr char kMsMalformedIPInfo[] = "Malformed data inside IP information packet. Size was %f";

// --- Registration and updates ---
inline constexpr char kMsEmptyRegisterGameType[] = "Empty game type given during host registration, aborting";
inline constexpr char kMsEmptyRegisterGameName[] = "Empty game name given during host registration, aborting";
inline constexpr char kMsServerNotRunning[] = "It's not possible to register a host until it is running.";
// The first %s touches "NAT", so its argument must bring its own separator: "non-" gives "a
// non-NAT assisted game". Six arguments follow in the order string, string, int, int, string,
// string.
inline constexpr char kMsRegistrationLine[] =
    "Sent host registration to master server, registering a %sNAT assisted game as\n \"%s\", %d, %d, %s, \"%s\"";
// Signed, so an identifier of -1 prints as -1; the %u in kMsReceivedIdentifier would show it as
// 4294967295.
inline constexpr char kMsHostUpdateWithId[] = "Sent host update to master server with identifier %d";
inline constexpr char kMsNewHostUpdate[] = "Sent new host update to master server";
inline constexpr char kMsNoInternalAddress[] = "Could not retrieve internal IP address. Host registration failed.";
inline constexpr char kMsInterfaceListFailed[] = "Error getting interface addresses";
inline constexpr char kMsInetNtopFailed[] = "%s: inet_ntop failed!\n";

// --- The master server's own messages ---
inline constexpr char kMsReceivedIdentifier[] = "Received identifier %u from master server";
inline constexpr char kMsRedirectUpdates[] = "Redirecting master server host updates to %s";
inline constexpr char kMsRedirectQueries[] = "Redirecting master server host list queries to %s";
inline constexpr char kMsChangingFacilitator[] = "Changing facilitator location to %s";
// Received text belongs in the argument, not in the format, because a percent sign inside it would
// otherwise be read as a conversion.
inline constexpr char kMsServerMessage[] = "Message from master server: %s";
// Packets that do not hold what their id promises are dropped with this.
inline constexpr char kMsMalformedMessage[] = "Received malformed message %d from master server (%s)";
inline constexpr char kMsRefusedRedirect[] =
    "Refused redirect from master server: %s is not an address to connect to";
