// A strict OCPP-J station (npm ocpp-rpc) driven by a C++ test: it connects, prints "READY",
// prints every CALL it receives as one "CALL {json}" line and answers by the script given on
// the command line; it leaves when its stdin closes.
//
//   node scripted_station.js <endpoint> <identity> <ocpp1.6|ocpp2.0.1> Action=Status|silent ...
//
// "ReserveNow=Occupied" answers {status: "Occupied"}; "ReserveNow=silent" never answers; an
// action without a rule is answered with a CALLERROR NotImplemented.
import { RPCClient, createRPCError } from 'ocpp-rpc';

const [endpoint, identity, protocol, ...rules] = process.argv.slice(2);
const answers = new Map(rules.map((rule) => rule.split('=')));

const station = new RPCClient({ endpoint, identity, protocols: [protocol], strictMode: true, reconnect: false });

station.handle(({ method, params }) => {
  process.stdout.write(`CALL ${JSON.stringify({ method, params })}\n`);
  const answer = answers.get(method);
  if (answer === undefined) throw createRPCError('NotImplemented');
  if (answer === 'silent') return new Promise(() => {});
  return { status: answer };
});

process.stdin.on('end', async () => {
  await station.close({ force: true }).catch(() => {});
  process.exit(0);
});
process.stdin.resume();

try {
  await station.connect();
  process.stdout.write('READY\n');
} catch (error) {
  process.stdout.write(`FAILED ${error.message}\n`);
  process.exit(1);
}
