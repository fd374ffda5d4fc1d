/* Linking a channel to its camera, listening to a camera's multicast stream, and the link's state. */
#ifndef BRX_LINK_H
#define BRX_LINK_H

#include "brx_types.h"

/* Links the camera at `address` (IPv4, network byte order as sockets store it) or at that index of the
 * enumerated list, over ports 33596/33597 without credentials, then reads its records. 1 when linked at the
 * end, else 0 with BRX_ERR_LINK_FAILED (BRX_ERR_BUSY when already linked). */
BRX_API BRX_BOOL BRX_LinkCamera(uint32_t channel, uint32_t address, uint32_t timeoutMs);
/* As BRX_LinkCamera with ports and credentials. `user`/`password`/`authId` log in over a TCP command connection
 * (only when authId is non-zero and user is not empty); `linkUser`/`linkPassword` go into the link request.
 * Strings are read up to 64 characters; a user name or password of 40 characters or more fails with
 * BRX_ERR_ARGUMENT. Null strings count as empty.
 * A link may be cut short from another thread by BRX_Free or BRX_DelChannel of its channel: each of its waits
 * (connect, login, link answer, the record queries) ends within a few milliseconds and the call returns 0 with
 * BRX_ERR_LINK_FAILED, linked to nothing (see BRX_DelChannel).
 * A camera's no to the login (BRX_ERR_LOGIN_REFUSED, or BRX_ERR_LOGIN_REQUIRED when no password was given) counts
 * when it comes on the TCP command connection, or by datagram against no yes. A yes by datagram is checked with
 * the camera's enumeration answer (asked on the TCP command connection, else by datagram from a port of the
 * moment, which a sender that only knows the camera's address cannot reach), which names the host that linked
 * it; a yes taken in after that answer named this host answers nothing of the link. Where a yes
 * and a no by datagram contradict each other (a forger in the camera's name sends one of them), that answer
 * settles it, linked when the camera names this host, refused when it names another or none. Where the answers
 * to that question contradict each other too, or none comes, the call fails with BRX_ERR_CONTESTED: another host
 * answers for the camera, and a later call may link it. So does a link whose yeses by datagram carry different
 * stream words (transport and token), unless the camera's yes came on the TCP command connection: no datagram
 * tells which words are the camera's. */
BRX_API BRX_BOOL BRX_LinkCameraEx(uint32_t channel, uint32_t address, uint16_t commandPort, uint16_t streamPort,
                                  const char* user, const char* password, int32_t authId, const char* linkUser,
                                  const char* linkPassword, uint32_t timeoutMs);
/* Listens to the camera at `address` without a link; BRX_ERR_SOCKET when already linked or listening. */
BRX_API BRX_BOOL BRX_ListenTo(uint32_t channel, uint32_t address);
BRX_API void BRX_DisLinkCamera(uint32_t channel);
BRX_API void BRX_StopListen(uint32_t channel);
BRX_API BRX_BOOL BRX_IsLinked(uint32_t channel);
BRX_API BRX_BOOL BRX_IsListening(uint32_t channel);
/* Milliseconds since the last message from the camera; -1 with BRX_ERR_ARGUMENT for a bad channel. */
BRX_API int32_t BRX_GetRecentHeartBeat(uint32_t channel);
/* Words in the camera's name found not to be the camera's since the channel was initialised: links left
 * contested, close words by datagram to a camera linked over its TCP command connection, and close words the
 * camera contradicted (it still named this host its controller, so its link stayed). 0 for a bad channel. */
BRX_API uint32_t BRX_GetForgedAnswerCount(uint32_t channel);

#endif
