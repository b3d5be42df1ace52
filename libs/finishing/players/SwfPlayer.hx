// The player the SWF page names: loads the movie given as "movie_name" and fills the stage with
// it; "player_command" "play" or "stop" and a click start and stop it, "player_color" 1 paints a
// dark background behind it.
import flash.Lib;
import flash.display.Loader;
import flash.display.MovieClip;
import flash.display.Sprite;
import flash.display.StageAlign;
import flash.display.StageScaleMode;
import flash.events.Event;
import flash.events.MouseEvent;
import flash.net.URLRequest;

class SwfPlayer extends Sprite {
    var movie:MovieClip;
    var playing = true;

    static function main() {
        Lib.current.addChild(new SwfPlayer());
    }

    function new() {
        super();
        var stage = Lib.current.stage;
        stage.scaleMode = StageScaleMode.NO_SCALE;
        stage.align = StageAlign.TOP_LEFT;
        var parameters:Dynamic = Lib.current.loaderInfo.parameters;
        var color = Reflect.field(parameters, "player_color") == "1" ? 0x202020 : 0xffffff;
        graphics.beginFill(color, 1);
        graphics.drawRect(0, 0, stage.stageWidth, stage.stageHeight);
        graphics.endFill();
        playing = Reflect.field(parameters, "player_command") != "stop";
        var name:String = Reflect.field(parameters, "movie_name");
        if (name == null || name == "")
            return;
        var loader = new Loader();
        loader.contentLoaderInfo.addEventListener(Event.INIT, function(_) {
            var info = loader.contentLoaderInfo;
            var scale = Math.min(stage.stageWidth / info.width, stage.stageHeight / info.height);
            loader.scaleX = loader.scaleY = scale;
            loader.x = (stage.stageWidth - info.width * scale) / 2;
            loader.y = (stage.stageHeight - info.height * scale) / 2;
            movie = Std.downcast(loader.content, MovieClip);
            if (movie != null && !playing)
                movie.stop();
        });
        addChild(loader);
        loader.load(new URLRequest(name));
        addEventListener(MouseEvent.CLICK, function(_) {
            if (movie == null)
                return;
            playing = !playing;
            if (playing)
                movie.play();
            else
                movie.stop();
        });
    }
}
