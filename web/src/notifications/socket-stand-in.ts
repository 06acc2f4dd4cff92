// What the auth store asks of the notification socket, until the socket
// itself is built: it keeps no connection, so each call has nothing to do.
export const notificationSocket = {
  connect(): void {},
  disconnect(): void {},
  async reconnect(): Promise<void> {},
};
