public class MakesHandle { object Make() { return new VornaEngine.Coroutine(); } }
