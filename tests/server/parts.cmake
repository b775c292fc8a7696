# Rosters and certificates, without a server.
